#include "storage/replacement_name.h"

#include "storage/utf8.h"

namespace welinor {

namespace {

// How many of `name`'s first bytes, cut between two characters, fit within
// `bytes` bytes and `units` UTF-16 units.
std::size_t FittingPrefix(std::string_view name, std::size_t bytes, std::size_t units) {
  std::size_t cut = 0;
  for (std::size_t usedUnits = 0; cut < name.size();) {
    const Utf8Char read = DecodeUtf8(name, cut);
    // Bytes that are no UTF-8 count as many units as they are long, which is
    // never fewer than they turn into.
    std::size_t cost = read.length;
    if (read.valid) cost = read.character > 0xFFFF ? 2 : 1;
    if (cut + read.length > bytes || usedUnits + cost > units) break;
    usedUnits += cost;
    cut += read.length;
  }
  return cut;
}

}  // namespace

bool NameFits(std::string_view name, NameLimit limit) {
  return FittingPrefix(name, limit.bytes, limit.utf16Units) == name.size();
}

std::string ReplacementName(std::string_view name, std::uint32_t random, NameLimit limit) {
  static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::size_t SuffixLength = 7;  // "." and six characters
  // The leading "." and the suffix are one unit each way.
  const auto room = [](std::size_t limit) {
    return limit > 1 + SuffixLength ? limit - 1 - SuffixLength : 0;
  };
  const std::size_t cut = FittingPrefix(name, room(limit.bytes), room(limit.utf16Units));

  std::string result(1, '.');
  result.append(name.substr(0, cut));
  result += '.';
  for (std::size_t i = 1; i < SuffixLength; ++i, random /= 62) result += Digits[random % 62];
  return result;
}

}  // namespace welinor
