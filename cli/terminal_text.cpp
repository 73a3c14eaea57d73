#include "cli/terminal_text.h"

namespace welinor::cli {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the UTF-8 sequence starting at text[at], 0 when none starts there.
std::size_t SequenceAt(const char* text, std::size_t length, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t size = lead >= 0xF5   ? 0
                           : lead >= 0xF0 ? 4
                           : lead >= 0xE0 ? 3
                           : lead >= 0xC2 ? 2
                                          : 0;
  if (size == 0 || length - at < size) return 0;
  for (std::size_t i = 1; i < size; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[at + i]))) return 0;
  }
  return size;
}

}  // namespace

std::size_t ShowInPlace(char* text, std::size_t length, bool utf8) {
  std::size_t out = 0;
  for (std::size_t at = 0; at < length;) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80 && byte <= 0x9F)) {
      text[out++] = '?';
      ++at;
      continue;
    }
    if (!utf8 || byte < 0x80) {
      text[out++] = text[at++];
      continue;
    }
    const std::size_t size = SequenceAt(text, length, at);
    if (size == 0) {
      // A stray byte: one of 0x80 to 0x9F is a C1 control to an 8-bit terminal.
      text[out++] = byte <= 0x9F ? '?' : text[at];
      ++at;
    } else if (size == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      text[out++] = '?';  // U+0080 to U+009F
      at += 2;
    } else {
      for (std::size_t i = 0; i < size; ++i) text[out++] = text[at++];
    }
  }
  return out;
}

std::string ShownText(std::string_view text, bool utf8) {
  std::string shown(text);
  shown.resize(ShowInPlace(shown.data(), shown.size(), utf8));
  return shown;
}

}  // namespace welinor::cli
