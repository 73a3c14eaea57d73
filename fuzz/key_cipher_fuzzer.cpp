// The cipher over any element and any 32-bit key: decoding undoes encoding both
// ways, nothing carries over between elements, and every stored byte is the plain
// byte plus a shift of the generator as the file format defines it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "storage/element.h"
#include "storage/key_cipher.h"

namespace {

using welinor::ElementSize;
using welinor::TElement;

// The generator in 64-bit arithmetic, wrapped to 32 bits by hand.
std::int32_t ReferenceStep(std::int32_t state) {
  const std::int64_t next =
      static_cast<std::int64_t>(state) * welinor::CipherMultiplier + welinor::CipherIncrement;
  const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(next & 0xFFFFFFFF));
  return wrapped % welinor::CipherModulus;
}

}  // namespace

// Input: four bytes of key (little-endian), then the element, zero-filled or cut to 1025 bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t keyBits = 0;
  for (std::size_t i = 0; i < 4 && i < size; ++i) keyBits |= std::uint32_t{data[i]} << (8 * i);
  const auto key = static_cast<std::int32_t>(keyBits);
  TElement element{};
  if (size > 4) std::memcpy(element.data(), data + 4, std::min(size - 4, ElementSize));
  const auto check = [key](bool holds, const char* what) {
    if (!holds) welinor::fuzz::Fail(std::string(what) + " (key " + std::to_string(key) + ")");
  };

  const TElement stored = welinor::EncodeElement(element, key);
  check(welinor::DecodeElement(stored, key) == element, "decode(encode(e)) != e");
  check(welinor::EncodeElement(welinor::DecodeElement(element, key), key) == element,
        "encode(decode(e)) != e");

  // A different element and key in between must not change the next result.
  welinor::EncodeElement(stored, ~key);
  check(welinor::EncodeElement(element, key) == stored, "encoding depends on the past");

  std::int32_t state = key;
  for (std::size_t i = 0; i < ElementSize; ++i) {
    state = ReferenceStep(state);
    check(state > -welinor::CipherModulus && state < welinor::CipherModulus, "state out of range");
    const std::int32_t shift = state % welinor::ShiftModulus;
    check(shift > -welinor::ShiftModulus && shift < welinor::ShiftModulus, "shift out of range");
    check(state < 0 || shift >= 0, "negative shift from a non-negative state");
    check(static_cast<std::uint8_t>(element[i] + shift) == stored[i],
          "a byte not shifted by the generator");
  }
  return 0;
}
