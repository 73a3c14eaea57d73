#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/element.h"

namespace welinor::cli {

// Lines cross the command line as UTF-8, or with --raw as the Windows-1250 bytes
// the elements hold. Both ways are lossless: every byte 1 to 255 has its character.

// The room ToUtf8 needs for `size` bytes: three for each, the most one Windows-1250
// byte becomes, and one more.
constexpr std::size_t Utf8Room(std::size_t size) { return 3 * size + 1; }

// Writes the UTF-8 form of the Windows-1250 `bytes` to `out`, which has room for
// Utf8Room(bytes.size()) bytes, and returns its length.
std::size_t ToUtf8(std::string_view bytes, char* out);

// Why a record cannot become an element's text.
enum class LineProblem {
  InvalidUtf8,      // not well-formed UTF-8
  Unrepresentable,  // a character Windows-1250 has no byte for
  Nul,              // a zero byte would end the text early
  TooLong,          // more characters than an element holds
  UnknownEscape,    // a backslash before another character than n, r or a backslash
  LoneBackslash,    // a backslash that ends the record
};

struct LineError {
  LineProblem problem;
  std::size_t column;      // 1-based, counted in characters
  char32_t character = 0;  // the character, for Unrepresentable and UnknownEscape
};

// Converts a record to an element's text, written to `text` (room for `limit`
// bytes). Returns the text's length, or the first problem in the record. UTF-8 is
// composed into Normalization Form C first, so that a letter and its combining accent
// are the letter the code page holds; columns count composed characters.
struct LineResult {
  std::size_t length = 0;
  std::optional<LineError> error;
};
LineResult RecordToText(std::string_view record, bool raw, std::uint8_t* text,
                        std::size_t limit = MaxLineLength);

// "line 3, column 7: ..." for a problem in line `line` (1-based).
std::string DescribeLineError(std::size_t line, const LineError& error);

}  // namespace welinor::cli
