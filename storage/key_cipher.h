#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "storage/element.h"

namespace welinor {

// The keystream generator: state := (state * M + A) rem N, shift := state rem m.
// These four values define the file format. Changing any of them makes every
// existing element file unreadable, so they are fixed for good.
inline constexpr std::int32_t CipherMultiplier = 19021;  // M
inline constexpr std::int32_t CipherIncrement = 12347;   // A
inline constexpr std::int32_t CipherModulus = 32400;     // N
inline constexpr std::int32_t ShiftModulus = 127;        // m

// The generator's next state: the product wraps as a signed 32-bit integer does, and
// the remainder truncates toward zero, as C++ '%' does.
constexpr std::int32_t NextCipherState(std::int32_t state) {
  const auto product =
      static_cast<std::uint32_t>(state) * static_cast<std::uint32_t>(CipherMultiplier) +
      static_cast<std::uint32_t>(CipherIncrement);
  return static_cast<std::int32_t>(product) % CipherModulus;
}

// The generator's state, shared by the whole process and reset from the key for
// every element; the cipher routines are therefore not reentrant.
extern std::int32_t CipherState;

// Advances CipherState by one step and returns state rem modulus
// (truncated toward zero, so a negative state gives a negative shift).
std::int32_t NextShift(std::int32_t modulus);

// Adds the keystream to every byte, modulo 256.
TElement EncodeElement(const TElement& plain, std::int32_t key);

// Subtracts the keystream from every byte, modulo 256.
TElement DecodeElement(const TElement& stored, std::int32_t key);

// The keystream of one key, worked out once. Every element under a key gets the
// same 1025 shifts, so long runs of elements need the generator only once; element
// by element the results equal those of EncodeElement and DecodeElement.
class KeyStream {
 public:
  explicit KeyStream(std::int32_t key);

  // The keystreams of the keys from `first` to `last`, in order, as KeyStream(key)
  // gives them one by one, but several times faster for many keys.
  static std::vector<KeyStream> Range(std::int32_t first, std::int32_t last);

  // Enciphers or deciphers, in place, the whole elements at the start of `elements`;
  // bytes after the last whole element are left as they are.
  void Encode(std::span<std::uint8_t> elements) const;
  void Decode(std::span<std::uint8_t> elements) const;

  // The text of a stored element, deciphered as far as it goes: ElementToText of
  // DecodeElement, without deciphering much of the rest. `text` has room for
  // ElementSize bytes; those after the text's length may be overwritten.
  struct Text {
    std::size_t length;  // bytes written to the caller's buffer
    // Whether everything after the text deciphers to zero, as in every element this
    // system writes; under a wrong key the zero fill comes back as other bytes.
    bool intact;
  };
  Text DecodeText(const std::uint8_t* stored, std::uint8_t* text) const;

  // The length of the zero fill (1 to ElementSize) when the stored element deciphers
  // to a text followed by zeros only; 0 when it does not.
  std::size_t ZeroFill(const std::uint8_t* stored) const;

  // Whether no byte before `end` deciphers to zero.
  bool NoZeroBefore(const std::uint8_t* stored, std::size_t end) const {
    return FirstZero(stored) >= end;
  }

 private:
  explicit KeyStream(const TElement& shifts) : shifts_(shifts) {}

  // Where the first byte deciphers to zero; ElementSize when none does.
  std::size_t FirstZero(const std::uint8_t* stored) const;
  // Whether every byte from `index` on deciphers to zero.
  bool ZerosFrom(const std::uint8_t* stored, std::size_t index) const;

  TElement shifts_;  // the low 8 bits of each shift: the stored form of an all-zero element
};

}  // namespace welinor
