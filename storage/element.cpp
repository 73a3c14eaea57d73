/*
 * Copies text into a zero-filled record and back.
 */
#include "storage/element.h"

#include <algorithm>

namespace welinor {

TElement TextToElement(std::string_view text) {
  // The zero fill supplies the terminator, as at most 1024 of the 1025 bytes are overwritten.
  TElement element{};
  const std::size_t length = std::min(text.size(), MaxLineLength);
  std::copy_n(text.begin(), length, element.begin());
  return element;
}

std::string ElementToText(const TElement& element) {
  const auto end = std::find(element.begin(), element.end(), std::uint8_t{0});
  return std::string(element.begin(), end);
}

}  // namespace welinor
