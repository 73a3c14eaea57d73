#include "storage/replacement_name.h"

namespace welinor {

std::string ReplacementName(std::string_view name, std::uint32_t random, std::size_t limit,
                            NameUnit unit) {
  static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::size_t SuffixLength = 7;  // "." and six characters
  const std::size_t room = limit > 1 + SuffixLength ? limit - 1 - SuffixLength : 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(name[at]); };

  std::size_t cut = 0;
  for (std::size_t used = 0; cut < name.size();) {
    std::size_t next = cut + 1;
    while (next < name.size() && (byte(next) & 0xC0) == 0x80) ++next;
    // A character of four UTF-8 bytes takes two UTF-16 units, every other one.
    const std::size_t cost = unit == NameUnit::Byte ? next - cut : byte(cut) >= 0xF0 ? 2 : 1;
    if (used + cost > room) break;
    used += cost;
    cut = next;
  }

  std::string result(1, '.');
  result.append(name.substr(0, cut));
  result += '.';
  for (std::size_t i = 1; i < SuffixLength; ++i, random /= 62) result += Digits[random % 62];
  return result;
}

}  // namespace welinor
