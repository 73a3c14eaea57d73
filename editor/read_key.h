#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace welinor {

// A key text that is not an integer.
class KeyError : public std::runtime_error {
 public:
  explicit KeyError(std::string_view text);
};

// Converts the key field's text to the cipher's key: leading blanks, an optional
// sign, then decimal digits or a hexadecimal number after "$", "x", "X", "0x" or
// "0X", and nothing after. Decimal must fit a signed 32-bit integer; hexadecimal
// may use all 32 bits and is taken as the bit pattern ("$FFFFFFFF" is -1).
std::int32_t ReadKey(std::string_view text);

// The keys the key field can hold: at most four characters.
inline constexpr std::int32_t FirstFieldKey = -999;
inline constexpr std::int32_t LastFieldKey = 9999;

}  // namespace welinor
