#include "cli/json.h"

#include <cstddef>

namespace welinor::cli {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when none starts there: no overlong
// forms, no surrogates, nothing past U+10FFFF.
std::size_t Utf8Sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8Sequence(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void AppendEscaped(std::string& out, std::string_view text) {
  constexpr char Hex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8Sequence(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++at;
      continue;
    }
    // U+0080 to U+009F: a terminal may take them as C1 controls (U+009B as CSI).
    if (length == 2 && text[at] == '\xC2' && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      const unsigned char low = static_cast<unsigned char>(text[at + 1]);
      out += "\\u00";
      out += Hex[low >> 4];
      out += Hex[low & 0xF];
      at += length;
      continue;
    }
    if (length > 1) {
      out.append(text, at, length);
      at += length;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[at++]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += Hex[c >> 4];
          out += Hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

void JsonObject::Member(std::string_view name) {
  text_ += text_.empty() ? "{" : ",";
  AppendEscaped(text_, name);
  text_ += ':';
}

JsonObject& JsonObject::Text(std::string_view name, std::string_view value) {
  Member(name);
  AppendEscaped(text_, value);
  return *this;
}

JsonObject& JsonObject::FileName(std::string_view name, std::string_view bytes) {
  if (IsUtf8(bytes)) return Text(name, bytes);
  Member(name);
  text_ += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text_ += ',';
    text_ += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  text_ += ']';
  return *this;
}

JsonObject& JsonObject::Number(std::string_view name, std::int64_t value) {
  Member(name);
  text_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view name, std::uint64_t value) {
  Member(name);
  text_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Null(std::string_view name) {
  Member(name);
  text_ += "null";
  return *this;
}

std::string JsonObject::Line() const { return (text_.empty() ? "{" : text_) + "}\n"; }

std::string InfoJson(const InfoFigures& figures) {
  JsonObject object;
  object.FileName("file", figures.file)
      .Number("size", figures.size)
      .Number("elements", figures.elements)
      .Number("trailing_bytes", figures.trailingBytes);
  if (figures.key) {
    object.Number("key", std::int64_t{*figures.key})
        .Number("intact", figures.intact)
        .Number("shown_whole", figures.shownWhole);
  } else {
    object.Null("key").Null("intact").Null("shown_whole");
  }
  return object.Line();
}

std::string KeyFitJson(const KeyScore& fit, std::uint64_t elements) {
  return JsonObject()
      .Number("key", std::int64_t{fit.key})
      .Number("intact", fit.intact)
      .Number("elements", elements)
      .Number("zero_fill", fit.zeroFill)
      .Line();
}

}  // namespace welinor::cli
