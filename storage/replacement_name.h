#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace welinor {

// What a file system counts in its limit on the length of one name.
enum class NameUnit { Byte, Utf16 };

// The name under which a file that is to take the place of `name` is written beside
// it: "." + as much of `name` as leaves room for the suffix within `limit` units,
// cut between two UTF-8 characters, + "." + six letters or digits made of `random`.
std::string ReplacementName(std::string_view name, std::uint32_t random, std::size_t limit,
                            NameUnit unit);

}  // namespace welinor
