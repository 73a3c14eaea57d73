#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace welinor {

// What of a text may reach a terminal: every control character becomes "?", as
// `ls -q` shows names, so that bytes such as ESC never reach the terminal as
// commands. In UTF-8 the C1 controls (U+0080 to U+009F) count too, and so does each
// byte of what is not well-formed UTF-8, which a terminal might read otherwise; in
// Windows-1250 (`utf8` false) the bytes 0x80 to 0x9F, which an 8-bit terminal takes
// as C1 controls.
std::string ShownText(std::string_view text, bool utf8 = true);

// The same in place; returns the new length, never more than `length`.
std::size_t ShowInPlace(char* text, std::size_t length, bool utf8);

}  // namespace welinor
