#include "storage/key_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "storage/element.h"

namespace welinor {
namespace {

constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

// The generator worked out independently of the code under test: 64-bit product,
// explicit reduction to a two's complement 32-bit value, remainder by magnitude.
// The constants are written out because they are the file format.
std::int64_t TruncatedRemainder(std::int64_t dividend, std::int64_t divisor) {
  const std::int64_t magnitude = dividend < 0 ? -dividend : dividend;
  const std::int64_t rest = magnitude - (magnitude / divisor) * divisor;
  return dividend < 0 ? -rest : rest;
}

std::int64_t WrapToInt32(std::int64_t value) {
  constexpr std::int64_t Two32 = std::int64_t{1} << 32;
  std::int64_t low = value - (value / Two32) * Two32;  // in (-2^32, 2^32)
  if (low < 0) low += Two32;                           // in [0, 2^32)
  return low >= (Two32 >> 1) ? low - Two32 : low;
}

std::int64_t ReferenceNextState(std::int64_t state) {
  return TruncatedRemainder(WrapToInt32(state * 19021 + 12347), 32400);
}

TEST(CipherReference, RemainderTruncatesTowardZero) {
  EXPECT_EQ(TruncatedRemainder(-7, 3), -1);
  EXPECT_EQ(TruncatedRemainder(7, 3), 1);
  EXPECT_EQ(TruncatedRemainder(-6, 3), 0);
  EXPECT_EQ(WrapToInt32(std::int64_t{Int32Max} + 1), Int32Min);
  EXPECT_EQ(WrapToInt32(std::int64_t{Int32Min} - 1), Int32Max);
}

TEST(NextShift, FirstShiftsForKey5926) {
  const std::vector<std::int32_t> states = {11193, 14000, 10747, 19434, 14861,
                                            25828, 5535,  25982, 18769, 1896};
  const std::vector<std::int32_t> shifts = {17, 30, 79, 3, 2, 47, 74, 74, 100, 118};
  CipherState = 5926;
  for (std::size_t i = 0; i < shifts.size(); ++i) {
    EXPECT_EQ(NextShift(127), shifts[i]) << "step " << i + 1;
    EXPECT_EQ(CipherState, states[i]) << "step " << i + 1;
  }
}

TEST(NextShift, FirstShiftsForNegativeAndWrappingKeys) {
  struct Case {
    std::int32_t key;
    std::vector<std::int32_t> states;
    std::vector<std::int32_t> shifts;
  };
  const std::vector<Case> cases = {
      {-999, {-3232, -725, -7878, -17491, -764, -4497}, {-57, -90, -4, -92, -2, -52}},
      {-1, {-6674, -23007, -9400, -1853, -14766, -8539}, {-70, -20, -2, -75, -34, -30}},
      // The first product wraps around 2^32 for these.
      {Int32Max, {4974, 14801, 18568, 1875, 4322, 22309}, {21, 69, 26, 97, 4, 84}},
      {Int32Min, {-31701, -8374, -23507, -26700, -10753, -11666}, {-78, -119, -12, -30, -85, -109}},
  };
  for (const Case& c : cases) {
    CipherState = c.key;
    for (std::size_t i = 0; i < c.shifts.size(); ++i) {
      EXPECT_EQ(NextShift(127), c.shifts[i]) << "key " << c.key << " step " << i + 1;
      EXPECT_EQ(CipherState, c.states[i]) << "key " << c.key << " step " << i + 1;
    }
  }
}

TEST(NextShift, MatchesReferenceArithmetic) {
  std::vector<std::int32_t> keys = {
      Int32Min, Int32Min + 1, Int32Max,   Int32Max - 1, -32400,      -32399,      32399,  32400,
      0x7FFF,   0x8000,       0x55555555, 0x12345678,   -0x55555556, -0x21524111, 112905, -112905};
  for (std::int32_t key = -999; key <= 9999; key += 37) keys.push_back(key);

  for (const std::int32_t key : keys) {
    for (const std::int32_t modulus : {127, 1, 3, 256, 32400}) {
      CipherState = key;
      std::int64_t state = key;
      for (int step = 1; step <= 64; ++step) {
        state = ReferenceNextState(state);
        const std::int32_t shift = NextShift(modulus);
        ASSERT_EQ(CipherState, state) << "key " << key << " step " << step;
        ASSERT_EQ(shift, TruncatedRemainder(state, modulus))
            << "key " << key << " modulus " << modulus << " step " << step;
      }
    }
  }
}

// Every key the key field can hold, walked over one element's worth of steps:
// no state may come round again (that would repeat the shifts within an element),
// and no product may leave the 32-bit range.
TEST(NextShift, NoStateRepeatsWithinAnElementForAnyFieldKey) {
  constexpr std::int32_t N = 32400;
  // Plain comparisons in the loop keep eleven million steps quick; the first
  // fault found is reported after it.
  std::string fault;
  std::vector<std::int32_t> seenForKey(2 * N - 1, Int32Min);  // index: state + N - 1
  for (std::int32_t key = -999; key <= 9999 && fault.empty(); ++key) {
    CipherState = key;
    seenForKey[key + N - 1] = key;
    for (std::size_t step = 1; step <= ElementSize; ++step) {
      const std::int64_t product = std::int64_t{CipherState} * 19021 + 12347;
      const auto where = [&] {
        return "key " + std::to_string(key) + " step " + std::to_string(step);
      };
      if (product < Int32Min || product > Int32Max) {
        fault = where() + ": product " + std::to_string(product) + " leaves 32 bits";
        break;
      }
      NextShift(127);
      const std::int32_t state = CipherState;
      if (state != TruncatedRemainder(product, N)) {
        fault = where() + ": state " + std::to_string(state);
        break;
      }
      if (seenForKey[state + N - 1] == key) {
        fault = where() + ": state " + std::to_string(state) + " comes again";
        break;
      }
      seenForKey[state + N - 1] = key;
    }
  }
  EXPECT_EQ(fault, "");
}

// Elements with every byte value in several arrangements.
std::vector<TElement> SampleElements() {
  std::vector<TElement> elements(5);
  std::fill(elements[1].begin(), elements[1].end(), std::uint8_t{0xFF});
  for (std::size_t i = 0; i < ElementSize; ++i) {
    elements[2][i] = static_cast<std::uint8_t>(i);
    elements[3][i] = static_cast<std::uint8_t>(255 - i % 256);
    elements[4][i] = static_cast<std::uint8_t>(i * 97 + 13);
  }
  elements.push_back(TextToElement("Ala ma kota"));
  return elements;
}

TEST(EncodeElement, DecodeRestoresEveryElementUnderEveryKey) {
  const std::vector<std::int32_t> keys = {-999,
                                          -1,
                                          0,
                                          1,
                                          5926,
                                          9999,
                                          -32400,
                                          32400,
                                          Int32Min,
                                          Int32Max,
                                          0x55555555,
                                          -0x55555556,
                                          static_cast<std::int32_t>(0xDEADBEEFu),
                                          0x0000FFFF,
                                          0x7FFF0000,
                                          static_cast<std::int32_t>(0x80000001u)};
  const std::vector<TElement> elements = SampleElements();
  for (const std::int32_t key : keys) {
    for (std::size_t e = 0; e < elements.size(); ++e) {
      const TElement stored = EncodeElement(elements[e], key);
      EXPECT_EQ(DecodeElement(stored, key), elements[e]) << "key " << key << " element " << e;
    }
  }
}

TEST(EncodeElement, StoredBytesOfAShortLine) {
  // The stored form of "Ala", the zero fill included: the shifts themselves.
  const TElement plain = TextToElement("Ala");
  const std::vector<std::uint8_t> for_5926 = {82, 138, 176, 3, 2, 47, 74, 74, 100, 118};
  const std::vector<std::uint8_t> forMinus999 = {8, 18, 93, 164, 254, 204};
  const TElement stored_5926 = EncodeElement(plain, 5926);
  const TElement storedMinus999 = EncodeElement(plain, -999);
  EXPECT_TRUE(std::equal(for_5926.begin(), for_5926.end(), stored_5926.begin()));
  EXPECT_TRUE(std::equal(forMinus999.begin(), forMinus999.end(), storedMinus999.begin()));
}

TEST(EncodeElement, SameTextAndKeyGiveSameBytes) {
  const TElement plain = TextToElement("Ten sam tekst");
  EXPECT_EQ(EncodeElement(plain, 5926), EncodeElement(plain, 5926));
  EXPECT_EQ(EncodeElement(plain, -17), EncodeElement(plain, -17));
  EXPECT_NE(EncodeElement(plain, 5926), EncodeElement(plain, 5927));
}

TEST(EncodeElement, StateStartsAfreshForEveryElement) {
  const TElement a = TextToElement("pierwszy");
  const TElement b = TextToElement("drugi");
  const TElement bAlone = EncodeElement(b, 5926);
  const TElement bDecodedAlone = DecodeElement(bAlone, 5926);

  EncodeElement(a, 5926);
  EXPECT_EQ(EncodeElement(b, 5926), bAlone);

  EncodeElement(a, -999);
  NextShift(127);
  CipherState = 12345;
  EXPECT_EQ(EncodeElement(b, 5926), bAlone);
  DecodeElement(a, 77);
  EXPECT_EQ(DecodeElement(bAlone, 5926), bDecodedAlone);
}

TEST(EncodeElement, ByteSumsWrapAround) {
  TElement all_255{};
  std::fill(all_255.begin(), all_255.end(), std::uint8_t{255});
  const TElement stored = EncodeElement(all_255, 5926);
  EXPECT_EQ(stored[0], 16);  // 255 + 17
  EXPECT_EQ(stored[1], 29);  // 255 + 30
  EXPECT_EQ(stored[2], 78);  // 255 + 79

  const TElement allZero{};
  const TElement read = DecodeElement(allZero, 5926);
  EXPECT_EQ(read[0], 239);  // 0 - 17
  EXPECT_EQ(read[3], 253);  // 0 - 3
  EXPECT_EQ(read[4], 254);  // 0 - 2
}

TEST(EncodeElement, SignOfKeyGivesSignOfShifts) {
  // Plain 128 never wraps under a shift of at most 126 either way.
  TElement middle{};
  std::fill(middle.begin(), middle.end(), std::uint8_t{128});

  for (const std::int32_t key : {-999, -1, -5926}) {
    const TElement stored = EncodeElement(middle, key);
    EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b <= 128; }))
        << key;
    EXPECT_GT(std::count_if(stored.begin(), stored.end(), [](std::uint8_t b) { return b < 128; }),
              1000)
        << key;
    EXPECT_EQ(DecodeElement(stored, key), middle) << key;
  }
  for (const std::int32_t key : {0, 1, 5926, 9999}) {
    const TElement stored = EncodeElement(middle, key);
    EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b >= 128; }))
        << key;
  }
}

TEST(DecodeElement, WrongKeyRunsPastTheEndOfTheLine) {
  const std::string line = "Ala ma kota";
  const TElement stored = EncodeElement(TextToElement(line), 5926);
  for (const std::int32_t wrongKey : {5927, 5925, 1, -5926, 9999}) {
    const TElement read = DecodeElement(stored, wrongKey);
    EXPECT_NE(ElementToText(read).substr(0, line.size()), line) << wrongKey;
    EXPECT_GT(ElementToText(read).size(), line.size()) << wrongKey;
    // The zero fill comes back mostly non-zero.
    const auto zeros = std::count(read.begin() + static_cast<std::ptrdiff_t>(line.size()),
                                  read.end(), std::uint8_t{0});
    EXPECT_LT(zeros, 50) << wrongKey;
  }
}

}  // namespace
}  // namespace welinor
