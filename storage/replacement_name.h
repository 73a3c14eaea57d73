#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace welinor {

// The longest name one component of a path may have on a file system, in the
// units it counts: UTF-8 bytes (Linux), UTF-16 units (Windows), or both (a Windows
// program on a Linux file system, as under wine). A count left at its default is
// not limited.
struct NameLimit {
  std::size_t bytes = SIZE_MAX;
  std::size_t utf16Units = SIZE_MAX;
};

// Whether the UTF-8 `name` is within `limit`. A character past U+FFFF takes two
// UTF-16 units, every other one;
// bytes that are no UTF-8 one each.
bool NameFits(std::string_view name, NameLimit limit);

// The name under which a file that is to take the place of `name` is written beside
// it: "." + as much of `name` as leaves room for the suffix within `limit`, cut
// between two UTF-8 characters, + "." + six letters or digits made of `random`.
std::string ReplacementName(std::string_view name, std::uint32_t random, NameLimit limit);

}  // namespace welinor
