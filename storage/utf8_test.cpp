#include "storage/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace welinor {
namespace {

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (const char c : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X ", static_cast<unsigned char>(c));
    hex += two;
  }
  return hex;
}

TEST(Utf8Test, DecodesWellFormedCharactersAndStepsOverTheRest) {
  struct Case {
    std::string text;
    std::size_t at;
    bool valid;
    char32_t character;  // when valid
    std::size_t length;
  };
  const Case cases[] = {
      // The edges of each length.
      {std::string(1, '\0'), 0, true, 0x0000, 1},
      {"\x7F", 0, true, 0x007F, 1},
      {"\xC2\x80", 0, true, 0x0080, 2},
      {"\xDF\xBF", 0, true, 0x07FF, 2},
      {"\xE0\xA0\x80", 0, true, 0x0800, 3},
      {"\xEF\xBF\xBF", 0, true, 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0, true, 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0, true, 0x10FFFF, 4},
      // Either side of the surrogate halves.
      {"\xED\x9F\xBF", 0, true, 0xD7FF, 3},
      {"\xEE\x80\x80", 0, true, 0xE000, 3},
      // C1 controls are characters like any other; what shows them decides.
      {"\xC2\x9B", 0, true, 0x009B, 2},
      {"\xC2\x9F", 0, true, 0x009F, 2},
      // Overlong forms: the lead alone is stepped over.
      {"\xC0\x80", 0, false, 0, 1},
      {"\xC1\xBF", 0, false, 0, 1},
      {"\xE0\x80\x80", 0, false, 0, 1},
      {"\xE0\x9F\xBF", 0, false, 0, 1},
      {"\xF0\x80\x80\x80", 0, false, 0, 1},
      {"\xF0\x8F\xBF\xBF", 0, false, 0, 1},
      // Surrogate halves.
      {"\xED\xA0\x80", 0, false, 0, 1},
      {"\xED\xBF\xBF", 0, false, 0, 1},
      // Past U+10FFFF, and leads no character has.
      {"\xF4\x90\x80\x80", 0, false, 0, 1},
      {"\xF5\x80\x80\x80", 0, false, 0, 1},
      {"\xF8\x88\x80\x80\x80", 0, false, 0, 1},
      {"\xFC\x84\x80\x80\x80\x80", 0, false, 0, 1},
      {"\xFE", 0, false, 0, 1},
      {"\xFF", 0, false, 0, 1},
      // Lone continuation bytes.
      {"\x80", 0, false, 0, 1},
      {"\xBF", 0, false, 0, 1},
      // Cut short at the end: the bytes there are one bad sequence.
      {"\xC3", 0, false, 0, 1},
      {"\xE2\x82", 0, false, 0, 2},
      {"\xF0\x9F\x98", 0, false, 0, 3},
      // Cut short by a byte that is no continuation, which is never stepped over.
      {"\xC3"
       "A",
       0, false, 0, 1},
      {"\xE2\x82"
       "A",
       0, false, 0, 2},
      {"\xF0\x9F\x98\xC3\xA9", 0, false, 0, 3},
      // Read from the middle; the end counts from there.
      {"a\xC3\xA9", 1, true, 0x00E9, 2},
      {"\xC3\xA9\xC3", 2, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.text) + "at " + std::to_string(c.at));
    const Utf8Char read = DecodeUtf8(c.text, c.at);
    EXPECT_EQ(read.valid, c.valid);
    if (c.valid) {
      EXPECT_EQ(std::uint32_t{read.character}, std::uint32_t{c.character});
    }
    EXPECT_EQ(read.length, c.length);
  }
}

TEST(Utf8Test, EveryCodePointEncodesToWhatDecodesBackToIt) {
  const auto expectEncodes = [](char32_t character, const std::string& bytes) {
    char out[MaxUtf8Length];
    EXPECT_EQ(std::string(out, EncodeUtf8(character, out)), bytes)
        << std::hex << std::uint32_t{character};
  };
  expectEncodes(0x007F, "\x7F");
  expectEncodes(0x0080, "\xC2\x80");
  expectEncodes(0x07FF, "\xDF\xBF");
  expectEncodes(0x0800, "\xE0\xA0\x80");
  expectEncodes(0xFFFF, "\xEF\xBF\xBF");
  expectEncodes(0x10000, "\xF0\x90\x80\x80");
  expectEncodes(0x10FFFF, "\xF4\x8F\xBF\xBF");

  for (char32_t character = 0; character <= 0x10FFFF; ++character) {
    if (character == 0xD800) character = 0xE000;
    char out[MaxUtf8Length];
    const std::size_t length = EncodeUtf8(character, out);
    const Utf8Char read = DecodeUtf8(std::string_view(out, length), 0);
    ASSERT_TRUE(read.valid) << std::hex << std::uint32_t{character};
    ASSERT_EQ(std::uint32_t{read.character}, std::uint32_t{character});
    ASSERT_EQ(read.length, length);
  }
}

}  // namespace
}  // namespace welinor
