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
  struct Case {
    std::string name;
    std::size_t limit;
    NameUnit unit;
    std::string kept;
  };
  const Case cases[] = {
      {"elements.dat", 255, NameUnit::Byte, "elements.dat"},
      {std::string(247, 'a'), 255, NameUnit::Byte, std::string(247, 'a')},
      {std::string(255, 'a'), 255, NameUnit::Byte, std::string(247, 'a')},
      // 247 bytes of room: 123 letters of two bytes, never half of the 124th.
      {Repeat(o, 127), 255, NameUnit::Byte, Repeat(o, 123)},
      // Counted in UTF-16 units the same letters all fit.
      {Repeat(o, 127), 255, NameUnit::Utf16, Repeat(o, 127)},
      {std::string(246, 'a') + clef + "b", 255, NameUnit::Utf16, std::string(246, 'a')},
      {std::string(245, 'a') + clef + "b", 255, NameUnit::Utf16, std::string(245, 'a') + clef},
      {"abc", 4, NameUnit::Byte, ""},
      // "ąąą…" in Windows-1250: bytes that are no UTF-8 count one each, however many
      // of them look like continuation bytes.
      {std::string(255, '\xB9'), 255, NameUnit::Byte, std::string(247, '\xB9')},
  };
  for (const Case& c : cases) {
    const std::string made = ReplacementName(c.name, 123456789, c.limit, c.unit);
    SCOPED_TRACE(c.name.size());
    ASSERT_EQ(made.size(), 1 + c.kept.size() + 7);
    EXPECT_EQ(made.substr(0, 1 + c.kept.size()), "." + c.kept);
    EXPECT_EQ(made[1 + c.kept.size()], '.');
  }
}

TEST(ReplacementNameTest, OtherRandomNumbersGiveOtherNames) {
  EXPECT_NE(ReplacementName("a.dat", 1, 255, NameUnit::Byte),
            ReplacementName("a.dat", 2, 255, NameUnit::Byte));
}

}  // namespace
}  // namespace welinor
