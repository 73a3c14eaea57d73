#pragma once

#include <cstddef>
#include <string_view>

namespace welinor {

// The text area holds at most this many characters, each line break counting two.
inline constexpr std::size_t TextAreaLimit = 1024;
inline constexpr std::size_t LineBreakLength = 2;

// Whether `text` goes in whole as a new last line of a text area that holds `used`
// characters. `endsWithBreak` is true when the area is empty or its last line was
// closed by a break; otherwise the text would join that line, so nothing fits.
// The break after the text is not needed for a fit, except for an empty text,
// which only becomes a line through its break.
bool FitsWhole(std::size_t used, bool endsWithBreak, std::string_view text);

// Whether a line break still fits after `used` characters.
constexpr bool LineBreakFits(std::size_t used) {
  return used <= TextAreaLimit && TextAreaLimit - used >= LineBreakLength;
}

// The editor's Open appends elements to the text area as lines until one does not
// fit whole in its 1024 characters. Fed the texts in file order, this counts how many
// it shows.
class TextAreaFill {
 public:
  // Adds the next element's text; false once it no longer fits, and from then on.
  bool Add(std::string_view text);
  std::size_t Shown() const { return shown_; }

 private:
  std::size_t used_ = 0;
  bool endsWithBreak_ = true;
  bool full_ = false;
  std::size_t shown_ = 0;
};

}  // namespace welinor
