#include "editor/text_limit.h"

namespace welinor {

bool FitsWhole(std::size_t used, bool endsWithBreak, std::string_view text) {
  if (!endsWithBreak || used > TextAreaLimit) return false;
  if (text.empty()) return LineBreakFits(used);
  return text.size() <= TextAreaLimit - used;
}

bool TextAreaFill::Add(std::string_view text) {
  if (full_ || !FitsWhole(used_, endsWithBreak_, text)) {
    full_ = true;
    return false;
  }
  // The line goes in, and its break after it when that still fits.
  used_ += text.size();
  endsWithBreak_ = LineBreakFits(used_);
  if (endsWithBreak_) used_ += LineBreakLength;
  ++shown_;
  return true;
}

}  // namespace welinor
