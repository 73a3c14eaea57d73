#include "storage/replacement_name.h"

#include "storage/utf8.h"

namespace welinor {

std::string ReplacementName(std::string_view name, std::uint32_t random, std::size_t limit,
                            NameUnit unit) {
  static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::size_t SuffixLength = 7;  // "." and six characters
  const std::size_t room = limit > 1 + SuffixLength ? limit - 1 - SuffixLength : 0;

  std::size_t cut = 0;
  for (std::size_t used = 0; cut < name.size();) {
    const Utf8Char read = DecodeUtf8(name, cut);
    // A character past U+FFFF takes two UTF-16 units, every other one; a byte that is
    // no UTF-8 at most one, as U+FFFD.
    std::size_t cost = read.length;
    if (unit == NameUnit::Utf16 && read.valid) cost = read.character > 0xFFFF ? 2 : 1;
    if (used + cost > room) break;
    used += cost;
    cut += read.length;
  }

  std::string result(1, '.');
  result.append(name.substr(0, cut));
  result += '.';
  for (std::size_t i = 1; i < SuffixLength; ++i, random /= 62) result += Digits[random % 62];
  return result;
}

}  // namespace welinor
