#include "cli/json.h"

#include <cstddef>

#include "storage/utf8.h"

namespace welinor::cli {

namespace {

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char read = DecodeUtf8(text, at);
    if (!read.valid) return false;
    at += read.length;
  }
  return true;
}

void AppendEscaped(std::string& out, std::string_view text) {
  constexpr char Hex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char read = DecodeUtf8(text, at);
    if (!read.valid) {
      for (std::size_t i = 0; i < read.length; ++i) out += "\xEF\xBF\xBD";  // U+FFFD
      at += read.length;
      continue;
    }
    // U+0080 to U+009F: a terminal may take them as C1 controls (U+009B as CSI).
    if (read.character >= 0x80 && read.character <= 0x9F) {
      out += "\\u00";
      out += Hex[read.character >> 4];
      out += Hex[read.character & 0xF];
      at += read.length;
      continue;
    }
    if (read.length > 1) {
      out.append(text, at, read.length);
      at += read.length;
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

JsonObject& JsonObject::Bool(std::string_view name, bool value) {
  Member(name);
  text_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Null(std::string_view name) {
  Member(name);
  text_ += "null";
  return *this;
}

JsonObject& JsonObject::Numbers(std::string_view name, const std::vector<std::uint64_t>& values) {
  Member(name);
  text_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text_ += ',';
    text_ += std::to_string(values[i]);
  }
  text_ += ']';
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

std::string KeyFitJson(std::string_view file, const KeyScore& fit, std::uint64_t elements,
                       bool certain) {
  return JsonObject()
      .FileName("file", file)
      .Number("key", std::int64_t{fit.key})
      .Number("intact", fit.intact)
      .Number("elements", elements)
      .Number("zero_fill", fit.zeroFill)
      .Bool("certain", certain)
      .Line();
}

std::string CheckJson(const CheckFigures& figures) {
  JsonObject object;
  object.FileName("file", figures.file);
  if (figures.key)
    object.Number("key", std::int64_t{*figures.key});
  else
    object.Null("key");
  return object.Bool("certain", figures.certain)
      .Number("elements", figures.elements)
      .Number("intact", figures.intact)
      .Numbers("not_intact", figures.notIntact)
      .Number("trailing_bytes", figures.trailingBytes)
      .Bool("ok", figures.ok)
      .Line();
}

}  // namespace welinor::cli
