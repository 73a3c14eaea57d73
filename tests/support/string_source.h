#pragma once

#include "tests/support/test_only.h"

// A source of bytes over a string, for the tests of what reads sources.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "storage/byte_stream.h"

namespace welinor::test {

// Hands out its text at most `step` bytes a call, so that readers meet every cut.
class StringSource : public SequentialSource {
 public:
  explicit StringSource(std::string text, std::size_t step = std::string::npos)
      : text_(std::move(text)), step_(step) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min({buffer.size(), text_.size() - at_, step_});
    std::copy_n(text_.data() + at_, count, buffer.data());
    at_ += count;
    return count;
  }
  const std::string& Name() const override { return name_; }

 private:
  std::string text_;
  std::size_t step_;
  std::size_t at_ = 0;
  std::string name_ = "standard input";
};

}  // namespace welinor::test
