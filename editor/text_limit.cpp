#include "editor/text_limit.h"

namespace welinor {

bool FitsWhole(std::size_t used, bool endsWithBreak, std::string_view text) {
  if (!endsWithBreak || used > TextAreaLimit) return false;
  if (text.empty()) return LineBreakFits(used);
  return text.size() <= TextAreaLimit - used;
}

}  // namespace welinor
