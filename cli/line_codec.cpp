#include "cli/line_codec.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "storage/code_page.h"
#include "storage/element.h"
#include "storage/utf8.h"

namespace welinor::cli {

namespace {

// The UTF-8 of each Windows-1250 byte, worked out once from the code page: one word
// holding its one to three bytes in memory order and, in the fourth, how many there
// are. Storing the whole word and moving on by that count writes the character.
using Utf8Table = std::array<std::uint32_t, 256>;

const Utf8Table& Utf8OfBytes() {
  static const Utf8Table table = [] {
    Utf8Table made{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
      char out[4] = {};
      // Windows-1250 holds only characters of the Basic Multilingual Plane: at most 3 bytes.
      out[3] =
          static_cast<char>(EncodeUtf8(Windows1250ToUnicode(static_cast<std::uint8_t>(byte)), out));
      std::memcpy(&made[byte], out, sizeof made[byte]);
    }
    return made;
  }();
  return table;
}

// The UTF-8 of each pair of Windows-1250 bytes (the first in the low byte of the
// index): up to six bytes in memory order and, in the eighth, how many there are.
// Half as many steps as byte by byte for text that is not all ASCII.
const std::vector<std::uint64_t>& Utf8OfPairs() {
  static const std::vector<std::uint64_t> table = [] {
    const Utf8Table& single = Utf8OfBytes();
    std::vector<std::uint64_t> made(std::size_t{1} << 16);
    for (std::size_t pair = 0; pair < made.size(); ++pair) {
      char out[8] = {};
      char first[4];
      char second[4];
      std::memcpy(first, &single[pair & 0xFF], 4);
      std::memcpy(second, &single[pair >> 8], 4);
      std::memcpy(out, first, 3);
      std::memcpy(out + first[3], second, 3);
      out[7] = static_cast<char>(first[3] + second[3]);
      std::memcpy(&made[pair], out, sizeof made[pair]);
    }
    return made;
  }();
  return table;
}

// The byte of each character the code page holds, indexed by code point; -1 for none.
// Made from the code page's own mapping, so the two cannot disagree.
const std::vector<std::int16_t>& FromUnicode() {
  static const std::vector<std::int16_t> table = [] {
    char32_t highest = 0;
    for (int byte = 0; byte < 256; ++byte)
      highest = std::max<char32_t>(highest, Windows1250ToUnicode(static_cast<std::uint8_t>(byte)));
    std::vector<std::int16_t> made(highest + 1, -1);
    for (char32_t character = 0; character <= highest; ++character) {
      if (const auto byte = UnicodeToWindows1250(character)) made[character] = *byte;
    }
    return made;
  }();
  return table;
}

// The record's well-formed start composed into Normalization Form C, and then the
// same mapping as below, counting columns in composed characters. Only records that
// hold a character outside the code page come here: every character of the code page
// is its own NFC and combines with none before it (line_codec_test shows it for every
// pair), so text made of them alone is composed already.
LineResult ComposedRecordToText(std::string_view record, std::uint8_t* text, std::size_t limit) {
  const std::vector<std::int16_t>& fromUnicode = FromUnicode();
  std::size_t wellFormed = 0;
  while (wellFormed < record.size()) {
    const Utf8Char read = DecodeUtf8(record, wellFormed);
    if (!read.valid) break;
    wellFormed += read.length;
  }
  utf8proc_uint8_t* made = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(record.data()),
                   static_cast<utf8proc_ssize_t>(wellFormed), &made,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(made, &std::free);
  // Only when out of memory: it was checked to be well-formed.
  if (length < 0) throw std::bad_alloc();
  const std::string_view composed(reinterpret_cast<const char*>(made),
                                  static_cast<std::size_t>(length));
  std::size_t count = 0;
  for (std::size_t at = 0; at < composed.size();) {
    const Utf8Char read = DecodeUtf8(composed, at);
    const std::size_t column = count + 1;
    const char32_t character = read.character;
    const std::int16_t mapped = character < fromUnicode.size() ? fromUnicode[character] : -1;
    if (mapped < 0) return {count, LineError{LineProblem::Unrepresentable, column, character}};
    if (mapped == 0) return {count, LineError{LineProblem::Nul, column}};
    if (count == limit) return {count, LineError{LineProblem::TooLong, column}};
    text[count++] = static_cast<std::uint8_t>(mapped);
    at += read.length;
  }
  if (wellFormed < record.size()) return {count, LineError{LineProblem::InvalidUtf8, count + 1}};
  return {count, std::nullopt};
}

}  // namespace

std::size_t ToUtf8(std::string_view bytes, char* out) {
  const Utf8Table& table = Utf8OfBytes();
  const std::uint64_t* const pairs = Utf8OfPairs().data();
  const auto* next = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* const end = next + bytes.size();
  char* written = out;
  // Every byte stores a whole word and moves on by its length; the room for one more
  // byte at the end takes what the last word stores beyond it.
  const auto put = [&](std::uint8_t byte) {
    const std::uint32_t word = table[byte];
    std::memcpy(written, &word, sizeof word);
    char count;
    std::memcpy(&count, reinterpret_cast<const char*>(&word) + 3, 1);
    written += count;
  };
  // Eight bytes at a time while at least one more follows: a pair stores eight bytes,
  // two more than the room its own two bytes have, and the byte after makes up for it.
  while (end - next > 8) {
    std::uint64_t word;
    std::memcpy(&word, next, 8);
    // Eight ASCII characters, the common case, are their own UTF-8.
    std::memcpy(written, next, 8);
    if ((word & 0x8080808080808080u) == 0) {
      written += 8;
    } else {
      for (int i = 0; i < 8; i += 2) {
        const std::uint64_t pair = pairs[next[i] | (next[i + 1] << 8)];
        std::memcpy(written, &pair, sizeof pair);
        char count;
        std::memcpy(&count, reinterpret_cast<const char*>(&pair) + 7, 1);
        written += count;
      }
    }
    next += 8;
  }
  while (next != end) put(*next++);
  return static_cast<std::size_t>(written - out);
}

LineResult RecordToText(std::string_view record, bool raw, std::uint8_t* text, std::size_t limit) {
  const std::vector<std::int16_t>& fromUnicode = FromUnicode();
  std::size_t length = 0;
  std::size_t at = 0;
  while (at < record.size()) {
    // Runs of ASCII without a NUL, the common case, go eight bytes at a time: each
    // byte is a character and a byte of the text as it is.
    std::uint64_t word;
    if (record.size() - at >= 8 && limit - length >= 8) {
      std::memcpy(&word, record.data() + at, 8);
      constexpr std::uint64_t Low = 0x0101010101010101u;
      constexpr std::uint64_t High = 0x8080808080808080u;
      const bool ascii = (word & High) == 0;
      const bool hasNul = ((word - Low) & ~word & High) != 0;
      if ((raw || ascii) && !hasNul) {
        std::memcpy(text + length, &word, 8);
        length += 8;
        at += 8;
        continue;
      }
    }
    const std::size_t column = length + 1;
    std::uint8_t byte;
    if (raw) {
      byte = static_cast<std::uint8_t>(record[at]);
      ++at;
    } else {
      const Utf8Char read = DecodeUtf8(record, at);
      if (!read.valid) return {length, LineError{LineProblem::InvalidUtf8, column}};
      const char32_t character = read.character;
      const std::int16_t mapped = character < fromUnicode.size() ? fromUnicode[character] : -1;
      // Perhaps a combining mark that makes a character of the code page with the one
      // before it, or one that composes into one.
      if (mapped < 0) return ComposedRecordToText(record, text, limit);
      byte = static_cast<std::uint8_t>(mapped);
      at += read.length;
    }
    if (byte == 0) return {length, LineError{LineProblem::Nul, column}};
    if (length == limit) return {length, LineError{LineProblem::TooLong, column}};
    text[length++] = byte;
  }
  return {length, std::nullopt};
}

std::string DescribeLineError(std::size_t line, const LineError& error) {
  std::string text =
      "line " + std::to_string(line) + ", column " + std::to_string(error.column) + ": ";
  switch (error.problem) {
    case LineProblem::InvalidUtf8:
      return text + "not valid UTF-8";
    case LineProblem::Unrepresentable: {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(error.character));
      std::string named = code;
      // Control characters are named by their number only: shown, they would act.
      if (error.character >= 0xA0) {
        char out[MaxUtf8Length];
        named += " \"" + std::string(out, EncodeUtf8(error.character, out)) + "\"";
      }
      return text + named + " has no Windows-1250 code";
    }
    case LineProblem::Nul:
      return text + "a NUL character, which cannot stand in an element's text";
    case LineProblem::TooLong:
      return text + "longer than the " + std::to_string(MaxLineLength) +
             " characters an element holds";
    case LineProblem::UnknownEscape: {
      const char32_t after = error.character;
      std::string sequence;
      if (after >= 0x20 && after != 0x7F && (after < 0x80 || after >= 0xA0)) {
        char out[MaxUtf8Length];
        sequence.assign(1, '\\').append(out, EncodeUtf8(after, out));
      } else {
        // Control characters are named by their number only: shown, they would act.
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(after));
        sequence = "a backslash before " + std::string(code);
      }
      return text + sequence + " is no escape; the escapes are \\n, \\r and \\\\";
    }
    case LineProblem::LoneBackslash:
      return text + "a backslash ends the line; write \\\\ for a backslash";
  }
  return text;
}

}  // namespace welinor::cli
