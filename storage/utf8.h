#pragma once

#include <cstddef>
#include <string_view>

namespace welinor {

// Names, messages and lines outside the element file are UTF-8. Well-formed is
// Unicode's meaning, the one every reader here shares: no overlong form, no
// surrogate half (U+D800 to U+DFFF), nothing past U+10FFFF, nothing cut short.

struct Utf8Char {
  char32_t character = 0;  // only when valid
  // The bytes it takes; of a sequence that is not well-formed, the bytes to step
  // over: its lead and the continuation bytes that still fitted (1 to 3), so that a
  // byte that may begin a character is never stepped over.
  std::size_t length = 0;
  bool valid = false;
};

// The character whose UTF-8 starts at text[at], at < text.size().
Utf8Char DecodeUtf8(std::string_view text, std::size_t at);

constexpr std::size_t MaxUtf8Length = 4;

// Writes the UTF-8 of `character`, a code point other than a surrogate half and
// at most U+10FFFF, to `out` (room for MaxUtf8Length bytes); returns its length.
std::size_t EncodeUtf8(char32_t character, char* out);

}  // namespace welinor
