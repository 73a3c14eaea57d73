#pragma once

#include "tests/support/test_only.h"

// Fixtures for the command line's tests: in-memory streams and element files made
// through the storage layer.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/failure.h"
#include "cli/streams.h"
#include "cli/subcommands.h"
#include "storage/element.h"
#include "storage/io_error.h"
#include "storage/key_cipher.h"
#include "tests/support/string_source.h"
#include "tests/support/test_support.h"

namespace welinor::cli::test {

// What standard error says of the failure that `action` throws (see FailureText), a
// command's own or the storage layer's; "no failure" when there is none.
template <typename Action>
std::string FailureOf(Action action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.what();
  } catch (const IoError& error) {
    return FailureText(error);
  } catch (const ReplacementRefused& error) {
    return FailureText(error);
  }
  return "no failure";
}

using welinor::test::StringSource;

class StringSink : public ByteSink {
 public:
  void Write(std::span<const std::uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ++writes;
  }
  std::string text;
  int writes = 0;
};

// A console over strings: `input` is what standard input holds.
struct StringConsole {
  explicit StringConsole(std::string input = {}) : in(std::move(input)) {}
  StringSource in;
  StringSink out;
  StringSink err;
  Console console{in, out, err};
};

using welinor::test::StoredFile;

inline std::vector<std::uint8_t> AsBytes(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace welinor::cli::test
