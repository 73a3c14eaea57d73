#include "storage/replacement_name.h"

#include <gtest/gtest.h>

#include <string>

namespace welinor {
namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += piece;
  return repeated;
}

TEST(ReplacementNameTest, KeepsAsMuchOfTheNameAsFitsAndCutsBetweenCharacters) {
  const std::string o = "\xC3\xB3";             // ó: two bytes, one UTF-16 unit
  const std::string clef = "\xF0\x9D\x84\x9E";  // 𝄞: four bytes, two UTF-16 units
  const std::string han = "\xE6\xBC\xA2";       // 漢: three bytes, one UTF-16 unit
  const NameLimit bytes{.bytes = 255};
  const NameLimit units{.utf16Units = 255};
  // A Windows program on a Linux file system (wine): both limits hold.
  const NameLimit both{.bytes = 255, .utf16Units = 255};
  struct Case {
    std::string name;
    NameLimit limit;
    std::string kept;
  };
  const Case cases[] = {
      {"elements.dat", bytes, "elements.dat"},
      {std::string(247, 'a'), bytes, std::string(247, 'a')},
      {std::string(255, 'a'), bytes, std::string(247, 'a')},
      // 247 bytes of room: 123 letters of two bytes, never half of the 124th.
      {Repeat(o, 127), bytes, Repeat(o, 123)},
      // Counted in UTF-16 units the same letters all fit.
      {Repeat(o, 127), units, Repeat(o, 127)},
      {std::string(246, 'a') + clef + "b", units, std::string(246, 'a')},
      {std::string(245, 'a') + clef + "b", units, std::string(245, 'a') + clef},
      // 82 letters of three bytes and ".dat": 250 bytes but 86 units, which fits
      // Windows' count and not the bytes beneath wine.
      {Repeat(han, 82) + ".dat", units, Repeat(han, 82) + ".dat"},
      {Repeat(han, 82) + ".dat", both, Repeat(han, 82) + "."},
      {Repeat(o, 127), both, Repeat(o, 123)},
      {std::string(245, 'a') + clef + "b", both, std::string(245, 'a')},
      {"abc", {.bytes = 4}, ""},
      // "ąąą…" in Windows-1250: bytes that are no UTF-8 count one each, however many
      // of them look like continuation bytes.
      {std::string(255, '\xB9'), bytes, std::string(247, '\xB9')},
      {std::string(255, '\xB9'), units, std::string(247, '\xB9')},
  };
  for (const Case& c : cases) {
    const std::string made = ReplacementName(c.name, 123456789, c.limit);
    SCOPED_TRACE(c.name.size());
    ASSERT_EQ(made.size(), 1 + c.kept.size() + 7);
    EXPECT_EQ(made.substr(0, 1 + c.kept.size()), "." + c.kept);
    EXPECT_EQ(made[1 + c.kept.size()], '.');
    // Where the suffix fits at all.
    if (c.limit.bytes > 8) {
      EXPECT_TRUE(NameFits(made, c.limit));
    }
  }
}

TEST(ReplacementNameTest, NameFitsCountsWhatEachLimitCounts) {
  const std::string han = "\xE6\xBC\xA2";
  const std::string clef = "\xF0\x9D\x84\x9E";
  EXPECT_TRUE(NameFits(std::string(255, 'a'), {.bytes = 255, .utf16Units = 255}));
  EXPECT_FALSE(NameFits(std::string(256, 'a'), {.bytes = 255}));
  EXPECT_FALSE(NameFits(std::string(256, 'a'), {.utf16Units = 255}));
  EXPECT_TRUE(NameFits(Repeat(han, 85), {.bytes = 255}));
  EXPECT_FALSE(NameFits(Repeat(han, 86), {.bytes = 255}));
  EXPECT_TRUE(NameFits(Repeat(han, 86), {.utf16Units = 255}));
  EXPECT_TRUE(NameFits(Repeat(clef, 127), {.utf16Units = 255}));
  EXPECT_FALSE(NameFits(Repeat(clef, 128), {.utf16Units = 255}));
  EXPECT_TRUE(NameFits("", {.bytes = 0}));
}

TEST(ReplacementNameTest, OtherRandomNumbersGiveOtherNames) {
  EXPECT_NE(ReplacementName("a.dat", 1, {.bytes = 255}),
            ReplacementName("a.dat", 2, {.bytes = 255}));
}

}  // namespace
}  // namespace welinor
