#include "editor/read_key.h"

#include <cstdint>
#include <limits>

namespace welinor {

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the hexadecimal prefix at the start of `text`, 0 when there is none.
std::size_t HexPrefixLength(std::string_view text) {
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) return 1;
  if (text.starts_with("0x") || text.starts_with("0X")) return 2;
  return 0;
}

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a chain of string +.
std::string KeyErrorMessage(std::string_view text) {
  std::string message = "'";
  message.append(text);
  message.append("' is not a valid integer value");
  return message;
}

}  // namespace

KeyError::KeyError(std::string_view text) : std::runtime_error(KeyErrorMessage(text)) {}

std::int32_t ReadKey(std::string_view text) {
  std::string_view rest = text;
  while (rest.starts_with(' ')) rest.remove_prefix(1);

  bool negative = false;
  if (rest.starts_with('+') || rest.starts_with('-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }

  const std::size_t prefix = HexPrefixLength(rest);
  const bool hexadecimal = prefix > 0;
  const std::uint64_t base = hexadecimal ? 16 : 10;
  const std::uint64_t limit =
      hexadecimal ? std::numeric_limits<std::uint32_t>::max()
                  : static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + negative;
  rest.remove_prefix(prefix);
  if (rest.empty()) throw KeyError(text);

  std::uint64_t value = 0;
  for (const char c : rest) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || static_cast<std::uint64_t>(digit) >= base) throw KeyError(text);
    value = value * base + static_cast<std::uint64_t>(digit);
    if (value > limit) throw KeyError(text);
  }

  // Negate in unsigned arithmetic: the bit pattern of a hexadecimal key may
  // already stand for a negative number.
  auto bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

}  // namespace welinor
