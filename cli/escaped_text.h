#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/line_codec.h"

namespace welinor::cli {

// Every element as exactly one line, whatever its text holds: a line feed is written
// "\n", a carriage return "\r" and a backslash "\\". There are no other escapes, so
// the element count is the line count and every text comes back byte for byte.

// The room EscapeText needs for `size` bytes: two for each, the most one becomes.
constexpr std::size_t EscapedRoom(std::size_t size) { return 2 * size; }

// Writes the escaped form of `text` to `out`, which has room for
// EscapedRoom(text.size()) bytes, and returns its length.
std::size_t EscapeText(std::string_view text, char* out);

// The same as a string.
std::string EscapeText(std::string_view text);

// As RecordToText, for a record that EscapeText wrote (in UTF-8 or, with `raw`, as
// Windows-1250 bytes): the escapes are undone and the text, at most MaxLineLength
// bytes, written to `text`. Any other backslash sequence is a problem at the column
// of its backslash; columns count the characters of the record as written.
LineResult EscapedRecordToText(std::string_view record, bool raw, std::uint8_t* text);

}  // namespace welinor::cli
