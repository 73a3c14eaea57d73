/*
 * Checks the conversions between an element's stored bytes and the UTF-16 text of the text area:
 * showing, saving back, splitting, cutting to a length and admitting typed or pasted text. Apart
 * from the sweep over the upper half of the code page, each test walks a constant table, so a new
 * case is a new row. UTF-16 results are compared after Printable has turned both sides into ASCII,
 * while saved bytes are compared directly. The tests share no changing state and can run in any
 * order.
 */
#include "editor/shown_line.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "storage/code_page.h"

namespace welinor {
namespace {

using namespace std::string_literals;

// Lets a failing case print its UTF-16 text.
std::string Printable(std::u16string_view text) {
  std::string printed;
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      printed += static_cast<char>(c);
    } else {
      // A char16_t needs at most four hex digits, so the longest output is six characters and the
      // ending NUL, seven of the eight bytes.
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
      printed += code;
    }
  }
  return printed;
}

// `saved` is held apart from `bytes` because the trip can lose something: a NUL comes back as "?".
struct ShownCase {
  const char* what;
  std::string bytes;     // an element's text
  std::u16string shown;  // what the text area shows of it
  std::string saved;     // what Save writes back for what is shown
};

// The NUL row needs the s suffix, since a plain literal would end at the NUL. In "\r\r\n" only the
// second CR has an LF right after it, so the first shows as a symbol.
const ShownCase ShownCases[] = {
    {"plain text", "Twoje dane", u"Twoje dane", "Twoje dane"},
    {"empty", "", u"", ""},
    {"lone CR", "a\rb", u"a\u240Db", "a\rb"},
    {"lone LF", "a\nb", u"a\u240Ab", "a\nb"},
    {"CR LF is a line break", "a\r\nb", u"a\nb", "a\r\nb"},
    {"CR at the end", "ab\r", u"ab\u240D", "ab\r"},
    {"LF at the start", "\nab", u"\u240Aab", "\nab"},
    {"LF CR stays two symbols", "\n\r", u"\u240A\u240D", "\n\r"},
    {"CR CR LF", "\r\r\n", u"\u240D\n", "\r\r\n"},
    {"CR LF LF", "\r\n\n", u"\n\u240A", "\r\n\n"},
    {"two breaks", "\r\n\r\n", u"\n\n", "\r\n\r\n"},
    {"NUL shows and saves as ?", "a\0b"s, u"a?b", "a?b"},
    {"Polish letters", "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF", u"ąćęłńóśźż",
     "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF"},
    {"euro, quotes, no-break space, soft hyphen", "\x80\x84\x94\xA0\xAD",
     u"\u20AC\u201E\u201D\u00A0\u00AD", "\x80\x84\x94\xA0\xAD"},
    {"the undefined bytes as the C1 controls", "\x81\x83\x88\x90\x98",
     u"\u0081\u0083\u0088\u0090\u0098", "\x81\x83\x88\x90\x98"},
    {"C0 controls but CR, LF and NUL", "\x01\x09\x1B\x7F", u"\u0001\u0009\u001B\u007F",
     "\x01\x09\x1B\x7F"},
    {"the last byte", "\xFF", u"\u02D9", "\xFF"},
};

TEST(ShownLineTest, ShowsEachByteAsOneCharacterAndSavesItBack) {
  for (const auto& [what, bytes, shown, saved] : ShownCases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Printable(ShownLine(bytes)), Printable(shown));
    // Starts from the expected text, not from ShownLine's result, so each direction passes or
    // fails by itself.
    EXPECT_EQ(LineBytes(shown), saved);
  }
}

TEST(ShownLineTest, EveryByteFrom0x80To0xFFRoundTrips) {
  // The counter is an int because an 8-bit one would wrap from 0xFF to 0 and the loop would not
  // end.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string line(1, static_cast<char>(byte));
    const std::u16string shown = ShownLine(line);
    SCOPED_TRACE(byte);
    // Stops the test on a wrong length, before shown[0] is read below.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], Windows1250ToUnicode(static_cast<std::uint8_t>(byte)));
    EXPECT_TRUE(HasCodePageByte(shown[0]));
    EXPECT_EQ(LineBytes(shown), line);
  }
}

struct SplitCase {
  const char* what;
  std::u16string shown;  // one line of the text area, as an edit left it
  std::vector<std::string> saved;
};

// Each pair ends a line, even at the end of the text, so n pairs give n + 1 lines, some of them
// empty.
const SplitCase SplitCases[] = {
    {"no symbols", u"abc", {"abc"}},
    {"a symbol alone", u"a\u240Db\u240Ac", {"a\rb\nc"}},
    {"joined CR and LF symbols end a line", u"abc\u240D\u240Adef", {"abc", "def"}},
    {"LF then CR stays one line", u"a\u240A\u240Db", {"a\n\rb"}},
    {"joined at both ends", u"\u240D\u240Aa\u240D\u240A", {"", "a", ""}},
    {"CR before the joined pair", u"\u240D\u240D\u240A", {"\r", ""}},
    {"LF after the joined pair", u"\u240D\u240A\u240A", {"", "\n"}},
    {"two pairs", u"a\u240D\u240A\u240D\u240Ab", {"a", "", "b"}},
};

TEST(ShownLineTest, JoinedCrAndLfSymbolsSaveAsALineBreak) {
  for (const auto& [what, shown, saved] : SplitCases) {
    SCOPED_TRACE(what);
    std::vector<std::string> lines;
    for (const std::u16string_view line : SplitAtCrLfSymbols(shown)) {
      lines.push_back(LineBytes(line));
    }
    EXPECT_EQ(lines, saved);
    // Saved whole, the pairs are the CR LF that splits the element into lines.
    std::string joined;
    // The separator goes before every line but the first: {"a", "", "b"} joins to "a\r\n\r\nb".
    for (std::size_t i = 0; i < saved.size(); ++i) joined += (i == 0 ? "" : "\r\n") + saved[i];
    EXPECT_EQ(LineBytes(shown), joined);
  }
}

struct CutCase {
  std::u16string text;
  std::size_t room;
  std::u16string fitting;
};

// With room 3, "a\nb" spends one on the "a" and two on the break, leaving none for the "b".
const CutCase CutCases[] = {
    {u"abc", 3, u"abc"},
    {u"abc", 2, u"ab"},
    {u"abc", 0, u""},
    {u"", 5, u""},
    // A break goes in whole or not at all, and nothing after it then.
    {u"a\nb", 4, u"a\nb"},
    {u"a\nb", 3, u"a\n"},
    {u"a\nb", 2, u"a"},
    {u"\n", 1, u""},
    {u"\u240D\u240A", 1, u"\u240D"},  // each symbol is one character
    {u"ą\nż", 1024, u"ą\nż"},
};

TEST(ShownLineTest, CutsToTheRoomLeftWithABreakCountingTwo) {
  for (const auto& [text, room, fitting] : CutCases) {
    SCOPED_TRACE(Printable(text) + " into " + std::to_string(room));
    EXPECT_EQ(Printable(CutToRoom(text, room)), Printable(fitting));
  }
}

struct AdmittedCase {
  const char* what;
  std::u16string incoming;
  std::u16string admitted;
};

// In u"\xD800x" the hex escape ends at the "x", which is no hex digit, so the text is a lone high
// surrogate and a letter.
const AdmittedCase AdmittedCases[] = {
    {"text the code page holds", u"Zażółć €", u"Zażółć €"},
    {"LF", u"a\nb", u"a\nb"},
    {"CR LF is one break", u"a\r\nb", u"a\nb"},
    {"lone CR", u"a\rb", u"a\nb"},
    {"CR CR LF", u"\r\r\n", u"\n\n"},
    {"paragraph and line separators", u"a\u2029b\u2028c", u"a\nb\nc"},
    {"NUL", u"a\0b"s, u"a?b"},
    {"outside the code page", u"ñøж", u"???"},
    {"a surrogate pair is one character", u"a\U0001F600b", u"a?b"},
    {"a lone surrogate half", u"\xD800x", u"?x"},
    {"the symbols are held", u"\u240D\u240A", u"\u240D\u240A"},
    {"the undefined bytes' characters", u"\u0081\u0098", u"\u0081\u0098"},
};

TEST(ShownLineTest, AdmitsWhatHasAByteAndEveryBreakAsOne) {
  for (const auto& [what, incoming, admitted] : AdmittedCases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Printable(AdmittedText(incoming)), Printable(admitted));
  }
}

}  // namespace
}  // namespace welinor
