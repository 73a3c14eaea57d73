/*
 * Turns one code point into the shortest UTF-8 form that holds it: a lead byte, then six bits in
 * each further byte.
 */
#include "storage/utf8.h"

namespace welinor {

std::size_t EncodeUtf8(char32_t character, char* out) {
  if (character < 0x80) {
    out[0] = static_cast<char>(character);
    return 1;
  }
  if (character < 0x800) {
    out[0] = static_cast<char>(0xC0 | (character >> 6));
    out[1] = static_cast<char>(0x80 | (character & 0x3F));
    return 2;
  }
  if (character < 0x10000) {
    // U+20AC becomes E2 82 AC: its top four bits are 2, the middle six 0x02, the last six 0x2C.
    out[0] = static_cast<char>(0xE0 | (character >> 12));
    out[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (character & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (character >> 18));
  out[1] = static_cast<char>(0x80 | ((character >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (character & 0x3F));
  return 4;
}

}  // namespace welinor
