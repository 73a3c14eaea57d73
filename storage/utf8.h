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

// The character whose UTF-8 starts at text[at], at < text.size(). Inline: pack
// reads every character of its input through it; as a call, pack -z took 0.44 s of
// processor time for 140 MB of Polish text instead of 0.28 to 0.30 s.
inline Utf8Char DecodeUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length;
  char32_t character;
  // The second byte's range is what rules out the overlong forms, the surrogate
  // halves and the code points past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    character = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    character = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    character = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false};
  }
  const std::size_t left = text.size() - at;
  for (std::size_t i = 1; i < length; ++i) {
    if (i == left) return {0, i, false};
    const unsigned char next = byte(i);
    if (next < low || next > high) return {0, i, false};
    character = (character << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {character, length, true};
}

constexpr std::size_t MaxUtf8Length = 4;

// Writes the UTF-8 of `character`, a code point other than a surrogate half and
// at most U+10FFFF, to `out` (room for MaxUtf8Length bytes); returns its length.
std::size_t EncodeUtf8(char32_t character, char* out);

}  // namespace welinor
