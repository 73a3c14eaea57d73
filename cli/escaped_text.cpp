#include "cli/escaped_text.h"

#include <array>
#include <optional>

#include "storage/code_page.h"
#include "storage/element.h"

namespace welinor::cli {

std::size_t EscapeText(std::string_view text, char* out) {
  char* written = out;
  for (const char byte : text) {
    switch (byte) {
      case '\n':
        *written++ = '\\';
        *written++ = 'n';
        break;
      case '\r':
        *written++ = '\\';
        *written++ = 'r';
        break;
      case '\\':
        *written++ = '\\';
        *written++ = '\\';
        break;
      default:
        *written++ = byte;
    }
  }
  return static_cast<std::size_t>(written - out);
}

std::string EscapeText(std::string_view text) {
  std::string escaped(EscapedRoom(text.size()), '\0');
  escaped.resize(EscapeText(text, escaped.data()));
  return escaped;
}

LineResult EscapedRecordToText(std::string_view record, bool raw, std::uint8_t* text) {
  // The record becomes Windows-1250 first, where a column is a byte, escapes and all:
  // an escaped text may take twice the room of the text, and one byte more shows that
  // it is longer still.
  constexpr std::size_t Room = EscapedRoom(MaxLineLength) + 1;
  std::array<std::uint8_t, Room> escaped;
  const LineResult converted = RecordToText(record, raw, escaped.data(), Room);
  std::size_t length = 0;
  for (std::size_t at = 0; at < converted.length; ++at) {
    const std::size_t column = at + 1;
    if (length == MaxLineLength) return {length, LineError{LineProblem::TooLong, column}};
    std::uint8_t byte = escaped[at];
    if (byte == '\\') {
      if (at + 1 == converted.length && !converted.error)
        return {length, LineError{LineProblem::LoneBackslash, column}};
      const std::uint8_t next = at + 1 < converted.length ? escaped[at + 1] : 0;
      if (next == 'n') {
        byte = '\n';
      } else if (next == 'r') {
        byte = '\r';
      } else if (next == '\\') {
        byte = '\\';
      } else {
        // What follows the backslash is not known where the conversion stopped.
        if (at + 1 == converted.length) return {length, converted.error};
        return {length, LineError{LineProblem::UnknownEscape, column, Windows1250ToUnicode(next)}};
      }
      ++at;
    }
    text[length++] = byte;
  }
  return {length, converted.error};
}

}  // namespace welinor::cli
