#include "editor/terminal_text.h"

#include "storage/utf8.h"

namespace welinor {

namespace {

bool IsControl(char32_t character) {
  return character < 0x20 || character == 0x7F || (character >= 0x80 && character <= 0x9F);
}

}  // namespace

std::size_t ShowInPlace(char* text, std::size_t length, bool utf8) {
  std::size_t out = 0;
  if (!utf8) {
    for (std::size_t at = 0; at < length; ++at) {
      const auto byte = static_cast<unsigned char>(text[at]);
      text[out++] = IsControl(byte) ? '?' : text[at];
    }
    return out;
  }
  const std::string_view all(text, length);
  for (std::size_t at = 0; at < length;) {
    const Utf8Char read = DecodeUtf8(all, at);
    if (!read.valid) {
      // A terminal may read such bytes some other way, even as a control.
      for (std::size_t i = 0; i < read.length; ++i) text[out++] = '?';
    } else if (IsControl(read.character)) {
      text[out++] = '?';
    } else {
      for (std::size_t i = 0; i < read.length; ++i) text[out++] = text[at + i];
    }
    at += read.length;
  }
  return out;
}

std::string ShownText(std::string_view text, bool utf8) {
  std::string shown(text);
  shown.resize(ShowInPlace(shown.data(), shown.size(), utf8));
  return shown;
}

}  // namespace welinor
