#include "cli/diff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/app.h"
#include "storage/element.h"
#include "storage/key_cipher.h"
#include "tests/support/cli_test_support.h"
#include "tests/support/test_support.h"

namespace welinor::cli {
namespace {

using test::AsBytes;
using test::StoredFile;

constexpr std::int32_t Key = 5926;

// An element that lists as `text` but does not look intact: `after` stands behind the
// zero that ends the text, as an older, longer text leaves it.
std::string LeftBehind(const std::string& text, const std::string& after, std::int32_t key) {
  TElement plain = TextToElement(text + '\0' + after);
  plain[text.size()] = 0;
  const TElement stored = EncodeElement(plain, key);
  return {reinterpret_cast<const char*>(stored.data()), stored.size()};
}

// Bytes no key reads as elements: the same each run.
std::string RandomBytes(std::size_t count) {
  std::string bytes;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>(state >> 24);
  }
  return bytes;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class DiffTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.File(name);
    welinor::test::WriteBytes(path, AsBytes(bytes));
    return path;
  }

  Outcome Run(std::vector<std::string> arguments, std::string input = {}) {
    arguments.insert(arguments.begin(), {"welinor-cli", "diff"});
    std::vector<const char*> argv;
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    test::StringConsole io(std::move(input));
    const int status = RunCommandLine(static_cast<int>(argv.size()), argv.data(), io.console);
    return {status, io.out.text, io.err.text};
  }

  welinor::test::TempDir dir;
};

TEST_F(DiffTest, TellsOnlyWhatDiffers) {
  const std::string three = StoredFile({"one", "two", "three"}, Key);
  struct Case {
    const char* what;
    std::string a;
    std::string b;
    std::vector<std::string> options;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"the same", three, three, {"-k", "5926"}, 0, ""},
      {"the same, keys found", three, three, {}, 0, ""},
      {"two empty files", "", "", {}, 0, ""},
      {"a text",
       three,
       StoredFile({"one", "Tw\xF3", "three"}, Key),
       {},
       1,
       "element 1\n< two\n> Tw\xC3\xB3\n"},
      {"control characters shown",
       StoredFile({"a\x1B[2Jb"}, Key),
       StoredFile({"ab"}, Key),
       {},
       1,
       "element 0\n< a?[2Jb\n> ab\n"},
      {"line breaks and backslashes escaped",
       StoredFile({"a\nb\r", "c"}, Key),
       StoredFile({"a\\nb", "c"}, Key),
       {},
       1,
       "element 0\n< a\\nb\\r\n> a\\\\nb\n"},
      {"more elements",
       StoredFile({"one", "two"}, Key),
       three,
       {},
       1,
       "element 2 (only in B)\n> three\nelements\n< 2\n> 3\n"},
      {"an empty file",
       "",
       StoredFile({"x"}, Key),
       {},
       1,
       "element 0 (only in B)\n> x\nelements\n< 0\n> 1\n"},
      {"only the key",
       StoredFile({"one", "two"}, 1),
       StoredFile({"one", "two"}, 2),
       {},
       1,
       "key\n< 1\n> 2\n"},
      {"keys given apart",
       StoredFile({"one"}, 1),
       StoredFile({"one"}, 2),
       {"-k", "1", "--key-b", "2"},
       1,
       "key\n< 1\n> 2\n"},
      // list shows both alike: "x" and nothing after it.
      {"trailing bytes",
       StoredFile({"x"}, Key) + "ab",
       StoredFile({"x"}, Key) + "ac",
       {},
       1,
       "trailing bytes\n< 2: 61 62\n> 2: 61 63\n"},
      {"trailing bytes in one",
       StoredFile({"x"}, Key) + "\x01",
       StoredFile({"x"}, Key),
       {},
       1,
       "trailing bytes\n< 1: 01\n> 0\n"},
      // list shows "abc" for both, but the bytes behind it differ.
      {"an element that does not look intact",
       three + LeftBehind("abc", "old", Key),
       three + LeftBehind("abc", "OLD", Key),
       {},
       1,
       "element 3 (not intact in A and B)\n< abc\n> abc\n"},
      {"intact in one only",
       three + StoredFile({"abc"}, Key),
       three + LeftBehind("abc", "old", Key),
       {},
       1,
       "element 3 (not intact in B)\n< abc\n> abc\n"},
  };
  for (const Case& c : cases) {
    const std::string a = Write("a.dat", c.a);
    const std::string b = Write("b.dat", c.b);
    std::vector<std::string> arguments{a, b};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, c.status) << c.what;
    EXPECT_EQ(outcome.out, c.out) << c.what;
    EXPECT_EQ(outcome.err, "") << c.what;
  }
}

// A stale element, left under an older key, whose bytes rekey kept: the files differ
// in their key only. Other stale bytes are a difference of their own.
TEST_F(DiffTest, AStaleElementDiffersByItsBytes) {
  const std::string stale = StoredFile({"from long ago"}, 77);
  const std::string a = Write("a.dat", StoredFile({"one", "two"}, Key) + stale);
  const std::string b = Write("b.dat", StoredFile({"one", "two"}, 1234) + stale);
  Outcome outcome = Run({a, b});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "key\n< 5926\n> 1234\n");

  const std::string c = Write("c.dat", StoredFile({"one", "two", "from long ago!"}, 1234));
  outcome = Run({a, c, "--key-b", "1234"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out.substr(0, 45), "key\n< 5926\n> 1234\nelement 2 (not intact in A)");
}

TEST_F(DiffTest, WritesOneJsonObjectADifference) {
  const std::string a = Write("a.dat", StoredFile({"one", "two"}, Key) + "\x01");
  const std::string b = Write("b.dat", StoredFile({"one", "t\"w\"o", "three"}, Key));
  const Outcome outcome = Run({a, b, "--json"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "{\"difference\":\"element\",\"index\":1,\"a\":\"two\",\"b\":\"t\\\"w\\\"o\","
            "\"a_intact\":true,\"b_intact\":true}\n"
            "{\"difference\":\"element\",\"index\":2,\"a\":null,\"b\":\"three\","
            "\"a_intact\":null,\"b_intact\":true}\n"
            "{\"difference\":\"elements\",\"a\":2,\"b\":3}\n"
            "{\"difference\":\"trailing_bytes\",\"a\":1,\"b\":0,\"a_bytes\":\"01\","
            "\"b_bytes\":\"\"}\n");
}

TEST_F(DiffTest, ReadsOneOfTheFilesFromStandardInput) {
  const std::string a = Write("a.dat", StoredFile({"one", "two"}, Key));
  const Outcome outcome = Run({"-", a}, StoredFile({"one", "2"}, Key));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "element 1\n< 2\n> two\n");
}

// 2 for any failure, as diff(1) has it: 1 means the files differ.
TEST_F(DiffTest, AFailureOrWrongUsageExitsWithTwo) {
  const std::string good = Write("good.dat", StoredFile({"one"}, Key));
  const std::string random = Write("random.dat", RandomBytes(3000));
  const std::string missing = dir.File("missing.dat");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{random, good},
       "welinor-cli: " + random +
           ": no key stands out, keys 1786 and 1823 make as many elements look intact; "
           "nothing was done; give the key with -k, --key-a or --key-b (find-key lists those "
           "that fit)\n"},
      {{good, missing}, "welinor-cli: " + missing + ": File not found.\n"},
      {{"-", "-"},
       "welinor-cli: A and B: standard input can be only one of them.\nTry 'welinor-cli diff "
       "--help'.\n"},
      {{good}, "welinor-cli: B is required.\nTry 'welinor-cli diff --help'.\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.err;
    EXPECT_EQ(outcome.out, "") << c.err;
    EXPECT_EQ(outcome.err, c.err);
  }
}

}  // namespace
}  // namespace welinor::cli
