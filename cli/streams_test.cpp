#include "cli/streams.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/cli_test_support.h"

namespace welinor::cli {
namespace {

using test::StringSink;
using test::StringSource;

struct Read {
  std::string bytes;
  bool cut;
  bool operator==(const Read&) const = default;
};

std::vector<Read> Records(const std::string& input, char terminator, std::size_t limit,
                          std::size_t step) {
  StringSource source(input, step);
  RecordReader reader(source, terminator, limit);
  std::vector<Read> records;
  while (const auto record = reader.Next())
    records.push_back({std::string(record->bytes), record->cut});
  return records;
}

TEST(RecordReaderTest, SplitsAtTheTerminatorWhateverSizeTheReadsAre) {
  struct Case {
    std::string input;
    char terminator;
    std::vector<Read> records;
  };
  const std::string nuls("a\0\0b\nc\0", 7);
  const Case cases[] = {
      {"", '\n', {}},
      {"\n", '\n', {{"", false}}},
      {"a", '\n', {{"a", false}}},
      {"a\n", '\n', {{"a", false}}},
      {"a\nb", '\n', {{"a", false}, {"b", false}}},
      {"\n\n", '\n', {{"", false}, {"", false}}},
      {"a\r\nb\r\n", '\n', {{"a\r", false}, {"b\r", false}}},
      {nuls, '\0', {{"a", false}, {"", false}, {"b\nc", false}}},
  };
  for (const auto& c : cases) {
    for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::string::npos}) {
      EXPECT_EQ(Records(c.input, c.terminator, 8, step), c.records)
          << "input \"" << c.input << "\", step " << step;
    }
  }
}

TEST(RecordReaderTest, TellsALastRecordWithoutItsTerminator) {
  for (const std::size_t step : {std::size_t{1}, std::string::npos}) {
    test::StringSource source("a\nb", step);
    RecordReader reader(source, '\n', 8);
    EXPECT_TRUE(reader.Next()->ended);
    EXPECT_FALSE(reader.Next()->ended);
    EXPECT_FALSE(reader.Next());
  }
}

TEST(WithoutByteOrderMarkTest, DropsOnlyAWholeMarkAtTheStart) {
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    std::string input;
    std::string passed;
  } cases[] = {
      {"", ""},
      {"a", "a"},
      {mark, ""},
      {mark + "ab", "ab"},
      {mark + mark, mark},
      {"\xEF\xBB", "\xEF\xBB"},
      {"x" + mark, "x" + mark},
  };
  for (const auto& c : cases) {
    for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::string::npos}) {
      test::StringSource source(c.input, step);
      WithoutByteOrderMark without(source);
      std::string passed;
      std::uint8_t buffer[2];
      for (std::size_t count; (count = without.Read(buffer)) > 0;)
        passed.append(reinterpret_cast<const char*>(buffer), count);
      EXPECT_EQ(passed, c.passed) << "step " << step;
    }
  }
}

TEST(RecordReaderTest, CutsRecordsPastTheLimitAndSkipsTheirRest) {
  const std::string input = "abcd\nabcde\n" + std::string(5000, 'x') + "\nyz";
  for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::string::npos}) {
    const std::vector<Read> expected = {
        {"abcd", false}, {"abcd", true}, {"xxxx", true}, {"yz", false}};
    EXPECT_EQ(Records(input, '\n', 4, step), expected) << "step " << step;
  }
  // A cut record at the very end.
  const std::vector<Read> last = {{"abcd", true}};
  EXPECT_EQ(Records("abcdefgh", '\n', 4, 2), last);
}

TEST(RecordReaderTest, RecordsLongerThanOneReadComeWhole) {
  const std::string big(3 << 20, 'q');  // larger than the reader's buffer
  const auto records = Records(big + "\nend", '\n', big.size(), std::string::npos);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].bytes.size(), big.size());
  EXPECT_FALSE(records[0].cut);
  EXPECT_EQ(records[1].bytes, "end");
}

TEST(ReadFullTest, GathersShortReadsUntilFullOrEnded) {
  StringSource source("abcdefg", 2);
  std::vector<std::uint8_t> buffer(5);
  EXPECT_EQ(ReadFull(source, buffer), 5u);
  EXPECT_EQ(test::AsText(buffer), "abcde");
  EXPECT_EQ(ReadFull(source, buffer), 2u);
  EXPECT_EQ(ReadFull(source, buffer), 0u);
}

TEST(OutputBufferTest, WritesInLargePiecesAndInOrder) {
  StringSink sink;
  OutputBuffer out(sink, 8);
  out.Append("abc");
  out.Append('d');
  EXPECT_EQ(sink.writes, 0);
  out.Append("efghij");              // passes the capacity: what was there goes first
  out.Append(std::string(20, 'z'));  // larger than the capacity
  out.Flush();
  out.Flush();
  EXPECT_EQ(sink.text, "abcdefghij" + std::string(20, 'z'));
  EXPECT_LE(sink.writes, 4);
}

TEST(OutputBufferTest, ASinkThatFailsDoesNotGetTheSameBytesAgain) {
  struct FailingOnce : ByteSink {
    void Write(std::span<const std::uint8_t> bytes) override {
      if (!failed) {
        failed = true;
        throw std::runtime_error("full");
      }
      text.append(bytes.begin(), bytes.end());
    }
    bool failed = false;
    std::string text;
  } sink;
  OutputBuffer out(sink, 16);
  out.Append("lost");
  EXPECT_THROW(out.Flush(), std::runtime_error);
  out.Append("kept");
  out.Flush();
  EXPECT_EQ(sink.text, "kept");
}

// The last record has no terminator, and the reader only learns that by refilling,
// which moves the unread bytes to the front of its buffer.
TEST(RecordReaderTest, LastRecordWithoutTerminatorAfterOthers) {
  struct Case {
    std::string input;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"\nab", {"", "ab"}},
      {"first line\nsecond line, a bit longer", {"first line", "second line, a bit longer"}},
      {"a\n\nbcd", {"a", "", "bcd"}},
  };
  for (const auto& [input, records] : cases) {
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::string::npos}) {
      SCOPED_TRACE(input + ", step " + std::to_string(step));
      test::StringSource source(input, step);
      RecordReader reader(source, '\n', 4100);
      std::vector<std::string> read;
      while (const auto record = reader.Next()) read.emplace_back(record->bytes);
      EXPECT_EQ(read, records);
    }
  }
}

}  // namespace
}  // namespace welinor::cli
