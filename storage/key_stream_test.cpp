// KeyStream against the element routines it stands in for, over elements this
// system writes and arbitrary bytes, under the writing key and others.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "storage/element.h"
#include "storage/key_cipher.h"

namespace welinor {
namespace {

constexpr std::int32_t Keys[] = {-999, -500, -1, 0, 1, 5926, 9999, 1 << 30};

std::vector<TElement> SampleElements() {
  std::mt19937 random(1250);
  std::vector<TElement> elements;
  for (const std::int32_t key : {-999, -1, 0, 5926}) {
    for (const std::size_t length :
         {0, 1, 7, 8, 9, 15, 16, 17, 31, 300, 1008, 1016, 1017, 1023, 1024}) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(1 + random() % 255);
      elements.push_back(EncodeElement(TextToElement(text), key));
    }
  }
  for (int i = 0; i < 50; ++i) {
    TElement bytes;
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    elements.push_back(bytes);
  }
  // Plain elements with bytes after the first zero, enciphered.
  TElement gap = TextToElement("ab");
  gap[600] = 'x';
  elements.push_back(EncodeElement(gap, 5926));
  TElement full;
  full.fill('y');
  elements.push_back(EncodeElement(full, 5926));
  return elements;
}

// The plain rule: a text without zeros, then zeros only to the end.
std::size_t PlainZeroFill(const TElement& plain) {
  std::size_t first = 0;
  while (first < ElementSize && plain[first] != 0) ++first;
  if (first == ElementSize) return 0;
  for (std::size_t i = first; i < ElementSize; ++i) {
    if (plain[i] != 0) return 0;
  }
  return ElementSize - first;
}

TEST(KeyStreamTest, EncodesAndDecodesRunsAsTheElementRoutinesDo) {
  const std::vector<TElement> elements = SampleElements();
  for (const std::int32_t key : Keys) {
    std::vector<std::uint8_t> run;
    for (const auto& element : elements) run.insert(run.end(), element.begin(), element.end());
    run.push_back(42);  // bytes after the last whole element stay as they are
    const KeyStream stream(key);
    stream.Encode(run);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const TElement encoded = EncodeElement(elements[i], key);
      ASSERT_TRUE(std::equal(encoded.begin(), encoded.end(), run.begin() + i * ElementSize));
    }
    EXPECT_EQ(run.back(), 42);
    stream.Decode(run);
    for (std::size_t i = 0; i < elements.size(); ++i)
      ASSERT_TRUE(
          std::equal(elements[i].begin(), elements[i].end(), run.begin() + i * ElementSize));
  }
}

TEST(KeyStreamTest, DecodesTextAndTellsIntactElementsAsDecipheringFirstWould) {
  for (const std::int32_t key : Keys) {
    const KeyStream stream(key);
    for (const auto& stored : SampleElements()) {
      const TElement plain = DecodeElement(stored, key);
      TElement text;
      const KeyStream::Text decoded = stream.DecodeText(stored.data(), text.data());
      ASSERT_EQ(std::string(text.begin(), text.begin() + static_cast<long>(decoded.length)),
                ElementToText(plain));
      const std::size_t fill = PlainZeroFill(plain);
      ASSERT_EQ(decoded.intact, fill > 0);
      ASSERT_EQ(stream.ZeroFill(stored.data()), fill);
      for (const std::size_t end :
           {std::size_t{0}, decoded.length, decoded.length + 1, ElementSize})
        ASSERT_EQ(stream.NoZeroBefore(stored.data(), std::min(end, ElementSize)),
                  decoded.length >= std::min(end, ElementSize));
    }
  }
}

TEST(KeyStreamTest, GivesEveryKeysStreamAsEncodeElementDoes) {
  constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
  // The key field's range, and keys whose first step wraps around.
  std::vector<std::int32_t> keys;
  for (std::int32_t key = -999; key <= 9999; ++key) keys.push_back(key);
  for (std::int32_t i = 0; i < 10; ++i) keys.insert(keys.end(), {Int32Min + i, Int32Max - i});
  for (const std::int32_t key : keys) {
    TElement zeros{};
    KeyStream(key).Encode(zeros);
    ASSERT_EQ(zeros, EncodeElement(TElement{}, key)) << key;
  }
}

TEST(KeyStreamTest, RangeGivesEveryKeysStreamAsKeyStreamDoes) {
  constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t first;
    std::int32_t last;
  };
  // The key field's range, one key, fewer keys than are worked on side by side, a
  // few more, and keys whose first step wraps around.
  const Case cases[] = {{-999, 9999},
                        {5926, 5926},
                        {0, 6},
                        {-20, -4},
                        {Int32Min, Int32Min + 9},
                        {Int32Max - 9, Int32Max},
                        {Int32Min, Int32Min},
                        {Int32Max, Int32Max}};
  for (const Case& c : cases) {
    const std::vector<KeyStream> streams = KeyStream::Range(c.first, c.last);
    ASSERT_EQ(streams.size(), static_cast<std::size_t>(std::int64_t{c.last} - c.first + 1))
        << c.first;
    for (std::size_t i = 0; i < streams.size(); ++i) {
      const auto key = static_cast<std::int32_t>(c.first + static_cast<std::int64_t>(i));
      TElement zeros{};
      streams[i].Encode(zeros);
      ASSERT_EQ(zeros, EncodeElement(TElement{}, key)) << key;
    }
  }
  EXPECT_TRUE(KeyStream::Range(3, 2).empty());
}

}  // namespace
}  // namespace welinor
