#include "editor/text_limit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace welinor {
namespace {

struct FitCase {
  std::size_t used;
  bool endsWithBreak;
  std::string text;
  bool fits;
};

std::string Chars(std::size_t count) { return std::string(count, 'a'); }

const FitCase FitCases[] = {
    // An empty area takes a full line, its break cut, but nothing longer.
    {0, true, Chars(1024), true},
    {0, true, Chars(1025), false},
    {0, true, "", true},
    {0, true, "a\r\nb", true},
    // The text needs its own room; the break after it only where it fits.
    {1000, true, Chars(24), true},
    {1000, true, Chars(25), false},
    {1022, true, Chars(2), true},
    {1022, true, Chars(3), false},
    {1023, true, Chars(1), true},
    {1023, true, Chars(2), false},
    {1024, true, Chars(1), false},
    // A break inside the text counts two characters.
    {1020, true, "a\r\nb", true},
    {1021, true, "a\r\nb", false},
    // An empty text becomes a line only through its break.
    {1022, true, "", true},
    {1023, true, "", false},
    {1024, true, "", false},
    // After a break that was cut, a new text would only join the last line.
    {5, false, "a", false},
    {5, false, "", false},
    {1023, false, "a", false},
    {1024, false, "", false},
    // A text area past the limit is never made, but must not wrap around.
    {1025, true, "", false},
    {1025, true, "a", false},
};

TEST(FitsWholeTest, AtTheLimit) {
  for (const auto& [used, endsWithBreak, text, fits] : FitCases) {
    SCOPED_TRACE(::testing::Message()
                 << "used " << used << ", break " << endsWithBreak << ", text of " << text.size());
    EXPECT_EQ(FitsWhole(used, endsWithBreak, text), fits);
  }
}

}  // namespace
}  // namespace welinor
