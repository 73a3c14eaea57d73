#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace welinor {

// Lines are stored as Windows-1250 bytes on every platform, so a file reads the
// same wherever it is opened. The mapping is one character per byte both ways.

char16_t Windows1250ToUnicode(std::uint8_t byte);
// The byte for `character`, or nothing when Windows-1250 cannot hold it.
std::optional<std::uint8_t> UnicodeToWindows1250(char32_t character);

std::u16string DecodeWindows1250(std::string_view bytes);
// Characters Windows-1250 cannot hold (surrogate halves included) become `replacement`.
std::string EncodeWindows1250(std::u16string_view text, char replacement = '?');

}  // namespace welinor
