#include "cli/line_codec.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/code_page.h"
#include "storage/element.h"
#include "storage/utf8.h"

namespace welinor::cli {
namespace {

std::string Utf8Of(std::string_view bytes) {
  std::string out(Utf8Room(bytes.size()), '\0');
  out.resize(ToUtf8(bytes, out.data()));
  return out;
}

struct Converted {
  std::string text;
  std::optional<LineError> error;
};

Converted Convert(std::string_view record, bool raw = false) {
  std::vector<std::uint8_t> text(MaxLineLength, 0);
  const LineResult result = RecordToText(record, raw, text.data());
  return {std::string(text.begin(), text.begin() + static_cast<long>(result.length)), result.error};
}

// Normalization Form C of UTF-8, by the library itself; "?" for what is not UTF-8.
std::string Nfc(const std::string& utf8) {
  utf8proc_uint8_t* made = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                   static_cast<utf8proc_ssize_t>(utf8.size()), &made,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  std::string result =
      length < 0 ? "?"
                 : std::string(reinterpret_cast<char*>(made), static_cast<std::size_t>(length));
  std::free(made);
  return result;
}

std::string AllBytesFrom1To255() {
  std::string bytes;
  for (int byte = 1; byte < 256; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

// Whatever the length and the mix of one-, two- and three-byte characters, the UTF-8
// is each byte's own, one after the other, and stays within Utf8Room.
TEST(LineCodecTest, Utf8IsEachBytesOwnWhateverTheMix) {
  const std::string mixes[] = {"abcdefgh", "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF",
                               "\x80\x84\x89\x96", "a\xB9\x80\x20z\x97"};
  for (const std::string& mix : mixes) {
    for (std::size_t length = 0; length <= 40; ++length) {
      std::string bytes;
      for (std::size_t i = 0; i < length; ++i) bytes += mix[(i * 5 + length) % mix.size()];
      std::string expected;
      for (const char byte : bytes) expected += Utf8Of(std::string_view(&byte, 1));
      std::vector<char> out(Utf8Room(bytes.size()));  // exactly the room: a sanitizer sees more
      EXPECT_EQ(std::string(out.data(), ToUtf8(bytes, out.data())), expected) << length;
    }
  }
}

TEST(LineCodecTest, EveryByteFrom1To255SurvivesUtf8BothWays) {
  const std::string bytes = AllBytesFrom1To255();
  const Converted back = Convert(Utf8Of(bytes));
  EXPECT_FALSE(back.error);
  EXPECT_EQ(back.text, bytes);
}

TEST(LineCodecTest, RawRecordsPassUnchanged) {
  const std::string bytes = AllBytesFrom1To255();
  const Converted back = Convert(bytes, true);
  EXPECT_FALSE(back.error);
  EXPECT_EQ(back.text, bytes);
}

TEST(LineCodecTest, PolishLettersAndTheUndefinedBytesMapAsTheCodePageSays) {
  EXPECT_EQ(Utf8Of("Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1"),
            "Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144");
  EXPECT_EQ(Utf8Of("\x80\x99"), "\u20AC\u2122");
  // Bytes Windows-1250 leaves undefined come out as the C1 controls of their value.
  EXPECT_EQ(Utf8Of("\x81\x98"), "\xC2\x81\xC2\x98");
}

// Every character: RecordToText takes exactly those the code page holds, to the
// code page's own byte, once composed: the few that compose into one of them
// alone (the Kelvin sign into K) are taken too, and the rest refused as composed.
TEST(LineCodecTest, AcceptsExactlyTheCharactersOfTheCodePage) {
  for (char32_t character = 1; character < 0x3000; ++character) {
    if (character >= 0xD800 && character <= 0xDFFF) continue;
    char utf8[4];
    std::size_t length;
    if (character < 0x80) {
      utf8[0] = static_cast<char>(character);
      length = 1;
    } else if (character < 0x800) {
      utf8[0] = static_cast<char>(0xC0 | (character >> 6));
      utf8[1] = static_cast<char>(0x80 | (character & 0x3F));
      length = 2;
    } else {
      utf8[0] = static_cast<char>(0xE0 | (character >> 12));
      utf8[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
      utf8[2] = static_cast<char>(0x80 | (character & 0x3F));
      length = 3;
    }
    const Converted got = Convert(std::string_view(utf8, length));
    // The composed form, which for a few characters is two.
    std::u32string composed;
    const std::string nfc = Nfc(std::string(utf8, length));
    for (std::size_t at = 0; at < nfc.size(); at += DecodeUtf8(nfc, at).length)
      composed += DecodeUtf8(nfc, at).character;
    const auto expected = composed.size() == 1 ? UnicodeToWindows1250(composed[0]) : std::nullopt;
    if (expected) {
      ASSERT_FALSE(got.error) << "U+" << std::hex << static_cast<unsigned>(character);
      ASSERT_EQ(got.text, std::string(1, static_cast<char>(*expected)));
    } else {
      ASSERT_TRUE(got.error) << "U+" << std::hex << static_cast<unsigned>(character);
      ASSERT_EQ(got.error->problem, LineProblem::Unrepresentable);
      const auto refused = std::find_if(composed.begin(), composed.end(),
                                        [](char32_t c) { return !UnicodeToWindows1250(c); });
      ASSERT_NE(refused, composed.end());
      ASSERT_EQ(got.error->character, *refused);
    }
  }
}

TEST(LineCodecTest, ReportsTheFirstProblemWithItsColumnInCharacters) {
  struct Case {
    std::string record;
    bool raw;
    LineProblem problem;
    std::size_t column;
  };
  const Case cases[] = {
      {"ab\x80", false, LineProblem::InvalidUtf8, 3},                // lone continuation byte
      {"\xC0\x80", false, LineProblem::InvalidUtf8, 1},              // overlong NUL
      {"\xE0\x80\xAF", false, LineProblem::InvalidUtf8, 1},          // overlong slash
      {"\xC4\x85\xED\xA0\x80", false, LineProblem::InvalidUtf8, 2},  // surrogate after a letter
      {"\xF4\x90\x80\x80", false, LineProblem::InvalidUtf8, 1},      // past U+10FFFF
      {"\xF5\x80\x80\x80", false, LineProblem::InvalidUtf8, 1},
      {"x\xE2\x82", false, LineProblem::InvalidUtf8, 2},  // cut short at the end
      {"\xE2\x82x", false, LineProblem::InvalidUtf8, 1},  // cut short before ASCII
      {"\xFF", false, LineProblem::InvalidUtf8, 1},
      {"\xC4\x85\xE4\xB8\xAD", false, LineProblem::Unrepresentable, 2},  // a CJK character
      {"\xF0\x9F\x98\x80", false, LineProblem::Unrepresentable, 1},      // an emoji
      {std::string("ab\0c", 4), false, LineProblem::Nul, 3},
      {std::string("ab\0c", 4), true, LineProblem::Nul, 3},
      {std::string(1025, 'a'), false, LineProblem::TooLong, 1025},
      {std::string(1025, '\xB9'), true, LineProblem::TooLong, 1025},
      {std::string(1024, 'a') + "\xFF", false, LineProblem::InvalidUtf8, 1025},
      {std::string(1030, 'a'), false, LineProblem::TooLong, 1025},
      // Problems inside runs of ASCII that are taken eight bytes at a time.
      {std::string("abcdefghij\0klmnopqrstu", 22), false, LineProblem::Nul, 11},
      {std::string("abcdefgh\0", 9), false, LineProblem::Nul, 9},
      {"abcdefghijk\xFFmnopqrstuvw", false, LineProblem::InvalidUtf8, 12},
      {std::string("\xB9\xB9\xB9\xB9\xB9\xB9\xB9\xB9\xB9\0\xB9\xB9", 12), true, LineProblem::Nul,
       10},
  };
  for (const auto& c : cases) {
    const Converted got = Convert(c.record, c.raw);
    ASSERT_TRUE(got.error) << c.record;
    EXPECT_EQ(got.error->problem, c.problem) << c.record;
    EXPECT_EQ(got.error->column, c.column) << c.record;
  }
}

// What RecordToText counts on to leave text of the code page alone: each of its
// characters, and each pair of them, is its own Normalization Form C.
TEST(LineCodecTest, TextOfTheCodePageIsComposedAlready) {
  const std::string bytes = AllBytesFrom1To255();
  for (const char first : bytes) {
    for (const char second : bytes) {
      const std::string utf8 = Utf8Of(std::string{first, second});
      ASSERT_EQ(Nfc(utf8), utf8) << static_cast<int>(first & 0xFF) << " "
                                 << static_cast<int>(second & 0xFF);
    }
  }
}

// Decomposed text is composed first; the columns count composed characters, and what
// composes into no character of the code page is refused as composed.
TEST(LineCodecTest, ComposesTextBeforeTakingIt) {
  std::string decomposed;
  for (int i = 0; i < 1024; ++i) decomposed += "e\u0301";
  struct Case {
    std::string record;
    std::string text;  // when taken
    std::optional<LineError> error;
  };
  const Case cases[] = {
      {"e\u0301", "\xE9", {}},
      {"Za\u0328Z\u0307", "Z\xB9\xAF", {}},
      {"abcdefghe\u0301", "abcdefgh\xE9", {}},  // after ASCII taken eight bytes at a time
      {"\u212A", "K", {}},
      {"a\u0301\u0328", {}, LineError{LineProblem::Unrepresentable, 2, 0x0301}},  // ą, then ´
      {"e\u0301\u0301", {}, LineError{LineProblem::Unrepresentable, 2, 0x0301}},
      {"e\u0301\u4E2D", {}, LineError{LineProblem::Unrepresentable, 2, 0x4E2D}},
      {"\u1100\u1161\u11A8", {}, LineError{LineProblem::Unrepresentable, 1, 0xAC01}},
      {"e\u0301e\u0301\xFF", {}, LineError{LineProblem::InvalidUtf8, 3}},
      {std::string("e\u0301\0", 4), {}, LineError{LineProblem::Nul, 2}},
      {decomposed, std::string(1024, '\xE9'), {}},
      {decomposed + "e\u0301", {}, LineError{LineProblem::TooLong, 1025}},
  };
  for (const Case& c : cases) {
    const Converted got = Convert(c.record);
    if (!c.error) {
      EXPECT_FALSE(got.error) << c.record;
      EXPECT_EQ(got.text, c.text) << c.record;
      continue;
    }
    ASSERT_TRUE(got.error) << c.record;
    EXPECT_EQ(got.error->problem, c.error->problem) << c.record;
    EXPECT_EQ(got.error->column, c.error->column) << c.record;
    EXPECT_EQ(got.error->character, c.error->character) << c.record;
  }
}

TEST(LineCodecTest, TakesTheLongestLinesAnElementHolds) {
  std::string letters;
  for (int i = 0; i < 1024; ++i) letters += "\xC4\x85";  // 'ą', two bytes of UTF-8 each
  const Converted got = Convert(letters);
  EXPECT_FALSE(got.error);
  EXPECT_EQ(got.text, std::string(1024, '\xB9'));
  EXPECT_FALSE(Convert(std::string(1024, 'a')).error);
  EXPECT_FALSE(Convert("").error);
}

TEST(LineCodecTest, DescribesEachProblem) {
  EXPECT_EQ(DescribeLineError(3, {LineProblem::InvalidUtf8, 7}),
            "line 3, column 7: not valid UTF-8");
  EXPECT_EQ(DescribeLineError(1, {LineProblem::Unrepresentable, 2, 0x4E2D}),
            "line 1, column 2: U+4E2D \"\u4E2D\" has no Windows-1250 code");
  // A control character is not shown, only named.
  EXPECT_EQ(DescribeLineError(1, {LineProblem::Unrepresentable, 1, 0x80}),
            "line 1, column 1: U+0080 has no Windows-1250 code");
  EXPECT_EQ(DescribeLineError(2, {LineProblem::Nul, 1}),
            "line 2, column 1: a NUL character, which cannot stand in an element's text");
  EXPECT_EQ(DescribeLineError(9, {LineProblem::TooLong, 1025}),
            "line 9, column 1025: longer than the 1024 characters an element holds");
}

}  // namespace
}  // namespace welinor::cli
