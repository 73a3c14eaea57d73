#include "cli/escaped_text.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "storage/element.h"
#include "tests/support/cli_test_support.h"
#include "tests/support/test_support.h"

namespace welinor::cli {
namespace {

using test::AsBytes;
using test::AsText;
using test::StoredFile;
using test::StringConsole;

struct Unescaped {
  std::string text;
  std::optional<LineError> error;
};

Unescaped Unescape(std::string_view record, bool raw = false) {
  std::array<std::uint8_t, MaxLineLength> text;
  const LineResult result = EscapedRecordToText(record, raw, text.data());
  return {std::string(reinterpret_cast<const char*>(text.data()), result.length), result.error};
}

TEST(EscapedText, EscapesOnlyLineBreaksAndBackslashes) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\nb", "a\\nb"},
      {"CR LF\r\n", "CR LF\\r\\n"},
      {"C:\\dir\\n", "C:\\\\dir\\\\n"},
      {"\\\\", "\\\\\\\\"},
      {"\t\x01\xFF", "\t\x01\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeText(c.text), c.escaped) << c.text;
    const Unescaped back = Unescape(c.escaped, true);
    EXPECT_EQ(back.text, c.text);
    EXPECT_FALSE(back.error) << c.escaped;
  }
}

TEST(EscapedText, TellsEverySequenceItDoesNotKnowAtItsBackslash) {
  const struct {
    std::string record;
    LineProblem problem;
    std::size_t column;
    std::string message;
  } cases[] = {
      {"ab\\q", LineProblem::UnknownEscape, 3,
       "line 1, column 3: \\q is no escape; the escapes are \\n, \\r and \\\\"},
      {"\\t", LineProblem::UnknownEscape, 1,
       "line 1, column 1: \\t is no escape; the escapes are \\n, \\r and \\\\"},
      {"x\\\t", LineProblem::UnknownEscape, 2,
       "line 1, column 2: a backslash before U+0009 is no escape; the escapes are \\n, \\r and "
       "\\\\"},
      // Columns count characters as written, escapes and all.
      {"\u017C\\\\\\n\u0107\\\u0142", LineProblem::UnknownEscape, 7,
       "line 1, column 7: \\\u0142 is no escape; the escapes are \\n, \\r and \\\\"},
      {"end\\", LineProblem::LoneBackslash, 4,
       "line 1, column 4: a backslash ends the line; write \\\\ for a backslash"},
      {"\\\\\\", LineProblem::LoneBackslash, 3,
       "line 1, column 3: a backslash ends the line; write \\\\ for a backslash"},
      // Problems of the record itself keep their columns.
      {"a\\n\u4E00", LineProblem::Unrepresentable, 4,
       "line 1, column 4: U+4E00 \"\u4E00\" has no Windows-1250 code"},
      {"\\\xC3", LineProblem::InvalidUtf8, 2, "line 1, column 2: not valid UTF-8"},
      {"\\", LineProblem::LoneBackslash, 1,
       "line 1, column 1: a backslash ends the line; write \\\\ for a backslash"},
  };
  for (const auto& c : cases) {
    const Unescaped back = Unescape(c.record);
    ASSERT_TRUE(back.error) << c.record;
    EXPECT_EQ(back.error->problem, c.problem) << c.record;
    EXPECT_EQ(back.error->column, c.column) << c.record;
    EXPECT_EQ(DescribeLineError(1, *back.error), c.message);
  }
}

TEST(EscapedText, HoldsAFullElementEscapedAndNotOneCharacterMore) {
  const std::string full(MaxLineLength, '\\');
  EXPECT_FALSE(Unescape(EscapeText(full)).error);
  EXPECT_EQ(Unescape(EscapeText(full)).text, full);
  for (const std::string& longer :
       {EscapeText(full) + "x", EscapeText(full) + "\\n", EscapeText(full + full)}) {
    const Unescaped back = Unescape(longer);
    ASSERT_TRUE(back.error);
    EXPECT_EQ(back.error->problem, LineProblem::TooLong);
    EXPECT_EQ(back.error->column, 2 * MaxLineLength + 1);
  }
  const Unescaped plain = Unescape(std::string(MaxLineLength + 1, 'a'));
  ASSERT_TRUE(plain.error);
  EXPECT_EQ(plain.error->column, MaxLineLength + 1);
}

// Any file of whole elements that all look intact comes back byte for byte through
// list --escape and pack --escape, whatever its texts hold, in UTF-8 and raw alike.
TEST(EscapedText, ListAndPackGiveBackEveryFileOfIntactElements) {
  std::mt19937 random(20270104);
  const std::string special = "\r\n\\\\nr";
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> texts(random() % 40);
    for (std::string& text : texts) {
      const std::size_t length =
          random() % 8 == 0 ? MaxLineLength : random() % (random() % 2 ? 20 : MaxLineLength);
      for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t pick = random();
        text += pick % 3 == 0 ? special[pick / 3 % special.size()]
                              : static_cast<char>(1 + pick / 3 % 255);
      }
    }
    // Every byte of the code page somewhere, and a text made only of line breaks.
    if (round == 0) {
      texts.emplace_back();
      for (int byte = 1; byte < 256; ++byte) texts.back() += static_cast<char>(byte);
      texts.emplace_back("\n\n\r\r\n");
    }
    const std::int32_t key = static_cast<std::int32_t>(random() % 11000) - 1000;
    const std::string file = StoredFile(texts, key);
    const bool raw = round % 2 == 1;
    welinor::test::TempDir dir;
    const std::string original = dir.File("original.dat");
    welinor::test::WriteBytes(original, AsBytes(file));
    const LineFormat format{false, raw, true};

    StringConsole listed;
    ListElements({original, key, format}, listed.console);
    ASSERT_EQ(listed.err.text, "");
    const std::string& listing = listed.out.text;
    EXPECT_EQ(static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')),
              texts.size());
    EXPECT_EQ(listing.find('\r'), std::string::npos);

    const std::string copy = dir.File("copy.dat");
    StringConsole packed(listing);
    ASSERT_NO_THROW(PackElements({copy, key, format, ""}, packed.console)) << packed.err.text;
    ASSERT_EQ(AsText(welinor::test::ReadBytes(copy)), file) << "round " << round;
  }
}

}  // namespace
}  // namespace welinor::cli
