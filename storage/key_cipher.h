#pragma once

#include <cstdint>

#include "element.h"

namespace welinor {

// The keystream generator: state := (state * M + A) rem N, shift := state rem m.
// These four values define the file format. Changing any of them makes every
// existing element file unreadable, so they are fixed for good.
inline constexpr std::int32_t CipherMultiplier = 19021;  // M
inline constexpr std::int32_t CipherIncrement = 12347;   // A
inline constexpr std::int32_t CipherModulus = 32400;     // N
inline constexpr std::int32_t ShiftModulus = 127;        // m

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

}  // namespace welinor
