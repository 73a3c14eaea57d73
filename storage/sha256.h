#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace welinor {

// SHA-256 of a stream of bytes handed in piece by piece, for a digest that tells
// whether bytes changed (not for secrets). FIPS 180-4.
class Sha256 {
 public:
  Sha256();
  void Add(std::span<const std::uint8_t> bytes);
  // The digest of everything added; the object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();
  // The same as 64 lower-case hexadecimal digits, as sha256sum writes it.
  std::string FinishHex();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t held_ = 0;  // bytes in pending_
  std::uint64_t length_ = 0;
};

}  // namespace welinor
