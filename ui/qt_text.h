#pragma once

// Qt's strings and the editor's UTF-16 strings are the same characters.

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

inline std::u16string_view AsU16(QStringView text) {
  return {text.utf16(), static_cast<std::size_t>(text.size())};
}

inline QString AsQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
