#include "editor/read_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace welinor {
namespace {

struct KeyCase {
  std::string text;
  std::optional<std::int32_t> key;  // nothing: the text is not a key
};

constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

const KeyCase KeyCases[] = {
    // Decimal, as the key field holds it.
    {"5926", 5926},
    {"0", 0},
    {"-999", -999},
    {"9999", 9999},
    {"0042", 42},
    {"+7", 7},
    {"-0", 0},
    {"  12", 12},
    {"   -5", -5},
    {" +3", 3},
    // Hexadecimal after each prefix, digits in either case.
    {"$10", 16},
    {"$ff", 255},
    {"$Ab", 171},
    {"x1F", 31},
    {"X1f", 31},
    {"0x10", 16},
    {"0X7fff", 32767},
    {"-$10", -16},
    {"+x10", 16},
    {" -0x1", -1},
    {"$0", 0},
    // The edges of 32 bits; hexadecimal gives the bit pattern.
    {"2147483647", Int32Max},
    {"-2147483648", Int32Min},
    {"$7FFFFFFF", Int32Max},
    {"$FFFFFFFF", -1},
    {"0x80000000", Int32Min},
    {"-$80000000", Int32Min},
    {"-$FFFFFFFF", 1},
    {"$000000001", 1},
    {"00000000002147483647", Int32Max},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"$100000000", std::nullopt},
    {"99999999999999999999", std::nullopt},
    // Not integers at all.
    {"", std::nullopt},
    {" ", std::nullopt},
    {"12 ", std::nullopt},
    {"1 2", std::nullopt},
    {"1a", std::nullopt},
    {"a1", std::nullopt},
    {"0x", std::nullopt},
    {"0X", std::nullopt},
    {"$", std::nullopt},
    {"x", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {"--1", std::nullopt},
    {"+-1", std::nullopt},
    {"- 1", std::nullopt},
    {"$-1", std::nullopt},
    {"$1g", std::nullopt},
    {"0x0x1", std::nullopt},
    {"$$1", std::nullopt},
    {"1.5", std::nullopt},
    {"1e3", std::nullopt},
    {"\t1", std::nullopt},
};

TEST(ReadKeyTest, ConvertsOrRejectsEachText) {
  for (const auto& [text, key] : KeyCases) {
    SCOPED_TRACE("text '" + text + "'");
    if (key) {
      EXPECT_EQ(ReadKey(text), *key);
      continue;
    }
    try {
      const std::int32_t read = ReadKey(text);
      ADD_FAILURE() << "accepted as " << read;
    } catch (const KeyError& error) {
      EXPECT_EQ(error.what(), "'" + text + "' is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace welinor
