#include "editor/shown_line.h"

#include <cstdint>

#include "editor/text_limit.h"
#include "storage/code_page.h"

namespace welinor {

namespace {

constexpr char16_t ParagraphSeparator = u'\u2029';
constexpr char16_t LineSeparator = u'\u2028';

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

}  // namespace

bool HasCodePageByte(char16_t c) {
  return c == CarriageReturnSymbol || c == LineFeedSymbol ||
         (c != 0 && UnicodeToWindows1250(c).has_value());
}

std::u16string ShownLine(std::string_view line) {
  std::u16string shown;
  shown.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(line[i]);
    if (byte == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
      shown += u'\n';
      ++i;
    } else if (byte == '\r') {
      shown += CarriageReturnSymbol;
    } else if (byte == '\n') {
      shown += LineFeedSymbol;
    } else if (byte == 0) {
      shown += u'?';
    } else {
      shown += Windows1250ToUnicode(byte);
    }
  }
  return shown;
}

std::string LineBytes(std::u16string_view shown) {
  std::string line;
  line.reserve(shown.size());
  for (const char16_t c : shown) {
    if (c == CarriageReturnSymbol) {
      line += '\r';
    } else if (c == LineFeedSymbol) {
      line += '\n';
    } else if (c == u'\n') {
      line += "\r\n";
    } else {
      const auto byte = UnicodeToWindows1250(c);
      line += byte ? static_cast<char>(*byte) : '?';
    }
  }
  return line;
}

std::vector<std::u16string_view> SplitAtCrLfSymbols(std::u16string_view shown) {
  std::vector<std::u16string_view> lines;
  for (std::size_t at = shown.find(CrLfSymbols); at != std::u16string_view::npos;
       at = shown.find(CrLfSymbols)) {
    lines.push_back(shown.substr(0, at));
    shown.remove_prefix(at + CrLfSymbols.size());
  }
  lines.push_back(shown);
  return lines;
}

std::u16string_view CutToRoom(std::u16string_view text, std::size_t room) {
  std::size_t cost = 0;
  std::size_t length = 0;
  for (; length < text.size(); ++length) {
    const std::size_t next = text[length] == u'\n' ? LineBreakLength : 1;
    if (cost + next > room) break;
    cost += next;
  }
  return text.substr(0, length);
}

std::u16string AdmittedText(std::u16string_view text) {
  std::u16string admitted;
  admitted.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool last = i + 1 == text.size();
    if (c == u'\r') {
      if (!last && text[i + 1] == u'\n') ++i;  // CR LF is one break
      admitted += u'\n';
    } else if (c == u'\n' || c == ParagraphSeparator || c == LineSeparator) {
      admitted += u'\n';
    } else if (IsHighSurrogate(c) && !last && IsLowSurrogate(text[i + 1])) {
      ++i;  // one character outside the code page, one "?"
      admitted += u'?';
    } else {
      admitted += HasCodePageByte(c) ? c : u'?';
    }
  }
  return admitted;
}

}  // namespace welinor
