#include "editor/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace welinor {
namespace {

TEST(TerminalTextTest, ControlCharactersBecomeQuestionMarks) {
  struct Case {
    std::string text;
    bool utf8;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text, \\ and ~", true, "plain text, \\ and ~"},
      {"\x1B]0;title\x07", true, "?]0;title?"},
      {"\x1B[2J", true, "?[2J"},
      {std::string("a\0b\tc\rd\x7F", 8), true, "a?b?c?d?"},
      {"Za\u017C\u00F3\u0142\u0107 \u20AC \u00A0", true,
       "Za\u017C\u00F3\u0142\u0107 \u20AC \u00A0"},
      {"\xC2\x9B"
       "2J \xC2\x85",
       true, "?2J ?"},  // C1 controls in UTF-8
      {"\x9B"
       "2J \xE2\x82",
       true, "?2J ??"},  // a stray byte, a sequence cut short
      // Not well-formed: no byte of it reaches the terminal, which might read an
      // overlong form of ESC as ESC itself.
      {"\xC0\x9B"
       "2J",
       true, "??2J"},
      {"\xE0\x80\x9B"
       "2J",
       true, "???2J"},
      {"\xED\xA0\x80 \xF4\x90\x80\x80 \xFF", true, "??? ???? ?"},
      {"\xC3"
       "A\xE2\x82",
       true, "?A??"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},  // four bytes
      {"\x9B\x8A\xB9\x1B", false, "??\xB9?"},          // Windows-1250 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(ShownText(c.text, c.utf8), c.shown) << c.text;
}

}  // namespace
}  // namespace welinor
