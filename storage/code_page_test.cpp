/*
 * Checks the Windows-1250 mapping in both directions, for single characters and whole strings.
 * Loops prove what holds over a range, namely the round trip and unchanged ASCII, while tables pin
 * chosen bytes to exact characters, since a round trip alone would also pass with two characters
 * swapped. The last test covers characters that have no byte.
 */
#include "storage/code_page.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace welinor {
namespace {

struct Mapping {
  std::uint8_t byte;
  char16_t character;
};

void ExpectMapsBothWays(const std::vector<Mapping>& table) {
  for (const Mapping& row : table) {
    EXPECT_EQ(Windows1250ToUnicode(row.byte), row.character) << std::hex << int{row.byte};
    // The result is an optional, so a character reported as having no byte fails here too.
    EXPECT_EQ(UnicodeToWindows1250(row.character), row.byte) << std::hex << int{row.character};
  }
}

TEST(CodePage, EveryByteSurvivesTheRoundTrip) {
  std::set<char16_t> characters;
  for (int value = 0x01; value <= 0xFF; ++value) {
    const std::string byte(1, static_cast<char>(value));
    const std::u16string text = DecodeWindows1250(byte);
    ASSERT_EQ(text.size(), 1u) << std::hex << value;
    EXPECT_EQ(EncodeWindows1250(text), byte) << std::hex << value;
    characters.insert(text[0]);
  }
  EXPECT_EQ(characters.size(), 255u);  // no two bytes share a character
}

TEST(CodePage, AsciiIsUnchanged) {
  for (int value = 0x01; value < 0x80; ++value)
    EXPECT_EQ(Windows1250ToUnicode(static_cast<std::uint8_t>(value)), static_cast<char16_t>(value));
}

TEST(CodePage, UndefinedBytesMapToTheControlsOfTheSameValue) {
  ExpectMapsBothWays({{0x81, u'\u0081'},
                      {0x83, u'\u0083'},
                      {0x88, u'\u0088'},
                      {0x90, u'\u0090'},
                      {0x98, u'\u0098'}});
}

TEST(CodePage, PolishLetters) {
  ExpectMapsBothWays({
      {0xB9, u'ą'},
      {0xE6, u'ć'},
      {0xEA, u'ę'},
      {0xB3, u'ł'},
      {0xF1, u'ń'},
      {0xF3, u'ó'},
      {0x9C, u'ś'},
      {0x9F, u'ź'},
      {0xBF, u'ż'},
      {0xA5, u'Ą'},
      {0xC6, u'Ć'},
      {0xCA, u'Ę'},
      {0xA3, u'Ł'},
      {0xD1, u'Ń'},
      {0xD3, u'Ó'},
      {0x8C, u'Ś'},
      {0x8F, u'Ź'},
      {0xAF, u'Ż'},
  });
  // A \x escape swallows every hex digit after it, so a letter from a to f must not follow one
  // directly.
  EXPECT_EQ(EncodeWindows1250(u"Zażółć gęślą jaźń"),
            "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1");
  EXPECT_EQ(DecodeWindows1250("Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1"),
            u"Zażółć gęślą jaźń");
}

// Only 0xA0 and 0xDF match Latin-1 here, so passing bytes through unchanged would fail on the
// other rows.
TEST(CodePage, OtherCharactersOfTheUpperHalf) {
  ExpectMapsBothWays({{0x80, u'€'},
                      {0x82, u'‚'},
                      {0x84, u'„'},
                      {0x8A, u'Š'},
                      {0x99, u'™'},
                      {0xA0, u'\u00A0'},
                      {0xA1, u'ˇ'},
                      {0xC0, u'Ŕ'},
                      {0xDF, u'ß'},
                      {0xFF, u'˙'}});
}

TEST(CodePage, UnrepresentableCharactersBecomeReplacement) {
  struct Case {
    std::u16string text;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {u"\u4E2D", "?"},      {u"a\u4E2Db", "a?b"},
      {u"\U0001F600", "??"},                    // each surrogate half on its own
      {u"\xD800", "?"},      {u"\u0080", "?"},  // a control whose byte holds the euro sign
      {u"\u00E0", "?"},                         // Latin-1 but not Windows-1250
      {u"\uFFFD", "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeWindows1250(c.text), c.bytes);
  EXPECT_EQ(EncodeWindows1250(u"x\u4E2D", '_'), "x_");

  // U+10081 catches a cut to 16 bits: that would leave 0x0081, which byte 0x81 does hold.
  for (const char32_t character : {U'\U0001F600', U'\U00010081', U'\u4E2D', U'\u0080'})
    EXPECT_EQ(UnicodeToWindows1250(character), std::nullopt)
        << std::hex << static_cast<std::uint32_t>(character);
}

}  // namespace
}  // namespace welinor
