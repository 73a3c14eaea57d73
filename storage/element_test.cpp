#include "storage/element.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace welinor {
namespace {

// A text of `length` non-zero bytes that cycles through every value 1..255.
std::string NonZeroText(std::size_t length) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(i % 255 + 1);
  return text;
}

bool AllZeroFrom(const TElement& element, std::size_t first) {
  return std::all_of(element.begin() + static_cast<std::ptrdiff_t>(first), element.end(),
                     [](std::uint8_t byte) { return byte == 0; });
}

TEST(TextToElement, EmptyLineIsAllZeros) {
  const TElement element = TextToElement("");
  EXPECT_TRUE(AllZeroFrom(element, 0));
  EXPECT_EQ(ElementToText(element), "");
}

TEST(TextToElement, LaysOutTextThenZeros) {
  for (const std::size_t length : {std::size_t{1}, std::size_t{255}, std::size_t{1023}}) {
    SCOPED_TRACE(length);
    const std::string text = NonZeroText(length);
    const TElement element = TextToElement(text);
    EXPECT_TRUE(
        std::equal(text.begin(), text.end(), element.begin(),
                   [](char c, std::uint8_t byte) { return static_cast<std::uint8_t>(c) == byte; }));
    EXPECT_TRUE(AllZeroFrom(element, length));
  }
}

TEST(TextToElement, LongestLineLeavesLastByteZero) {
  const std::string text = NonZeroText(1024);
  const TElement element = TextToElement(text);
  for (std::size_t i = 0; i < 1024; ++i)
    ASSERT_EQ(element[i], static_cast<std::uint8_t>(text[i])) << i;
  EXPECT_EQ(element[1024], 0);
  EXPECT_EQ(ElementToText(element), text);
}

TEST(TextToElement, LongerInputIsCutTo1024) {
  for (const std::size_t length : {std::size_t{1025}, std::size_t{1026}, std::size_t{5000}}) {
    SCOPED_TRACE(length);
    const std::string text = NonZeroText(length);
    const TElement element = TextToElement(text);
    EXPECT_EQ(element[1024], 0);
    EXPECT_EQ(ElementToText(element), text.substr(0, 1024));
  }
}

TEST(ElementToText, StopsAtFirstZero) {
  TElement element{};
  std::fill(element.begin(), element.end(), std::uint8_t{'x'});
  element[0] = 'a';
  element[1] = 'b';
  element[2] = 0;
  element[700] = 0;
  EXPECT_EQ(ElementToText(element), "ab");

  element[0] = 0;
  EXPECT_EQ(ElementToText(element), "");
}

TEST(ElementToText, ElementWithoutZeroGivesAll1025Bytes) {
  TElement element{};
  for (std::size_t i = 0; i < ElementSize; ++i) element[i] = static_cast<std::uint8_t>(i % 255 + 1);
  const std::string text = ElementToText(element);
  ASSERT_EQ(text.size(), 1025u);
  EXPECT_TRUE(std::equal(text.begin(), text.end(), element.begin(), [](char c, std::uint8_t byte) {
    return static_cast<std::uint8_t>(c) == byte;
  }));
}

TEST(ElementToText, RoundTripsEveryNonZeroByte) {
  // Bytes above 0x7F are where a signed char could go wrong.
  std::string everyByte;
  for (int byte = 1; byte <= 255; ++byte) everyByte += static_cast<char>(byte);
  std::string reversed(everyByte.rbegin(), everyByte.rend());

  for (const std::string& text : {everyByte, reversed, std::string("\xFF"), std::string("\x80\x01"),
                                  NonZeroText(1024), std::string("Zażółć gęślą jaźń")}) {
    EXPECT_EQ(ElementToText(TextToElement(text)), text);
  }
}

TEST(ElementToText, TextWithZeroReadsBackUpToTheZero) {
  // Lines never hold zeros; if one does, what follows it is lost, not misplaced.
  const TElement element = TextToElement(std::string("ab\0cd", 5));
  EXPECT_EQ(element[3], 'c');
  EXPECT_EQ(ElementToText(element), "ab");
}

}  // namespace
}  // namespace welinor
