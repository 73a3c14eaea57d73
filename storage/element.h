#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace welinor {

// One record of an element file: a line of text, zero-terminated and zero-filled.
inline constexpr std::size_t ElementSize = 1025;

// The longest line an element can hold; the last byte is always left for the terminator.
inline constexpr std::size_t MaxLineLength = ElementSize - 1;

using TElement = std::array<std::uint8_t, ElementSize>;

// The plain element of a line. Only the first MaxLineLength bytes are kept.
TElement TextToElement(std::string_view text);

// The bytes before the first zero; all 1025 bytes when the element holds no zero.
std::string ElementToText(const TElement& element);

}  // namespace welinor
