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

// How many names a new file beside its target is offered before it gives up.
inline constexpr unsigned NameTries = 101;

// Offers `take` the names `nameFor(0)`, `nameFor(1)`, ... for a new file beside its
// target until it takes one (returns true); false when every one of NameTries was
// already in use. `take` throws for any other failure.
template <typename NameFor, typename Take>
bool TakeNameBeside(NameFor nameFor, Take take) {
  for (unsigned attempt = 0; attempt < NameTries; ++attempt)
    if (take(nameFor(attempt))) return true;
  return false;
}

}  // namespace welinor
