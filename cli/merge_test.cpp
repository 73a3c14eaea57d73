#include "cli/merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/element.h"
#include "tests/support/cli_test_support.h"
#include "tests/support/test_support.h"

namespace welinor::cli {
namespace {

using test::AsBytes;
using test::AsText;
using test::FailureOf;
using test::StoredFile;
using test::StringConsole;

// Element files that are long enough for their keys to be found.
std::string File(std::vector<std::string> texts, std::int32_t key) {
  for (int i = 0; i < 6; ++i) texts.push_back("stała " + std::to_string(i));
  return StoredFile(texts, key);
}

TEST(Merge, TakesEachElementAndTheKeyFromTheSideThatChangedIt) {
  const std::string base = File({"a", "b", "c"}, 7);
  const std::string stale = StoredFile({"old"}, 300);
  const struct {
    const char* what;
    std::string base, ours, theirs;
    std::string merged;  // empty: a conflict
    std::string told = {};
  } cases[] = {
      {"other elements", base, File({"A", "b", "c"}, 7), File({"a", "b", "C"}, 7),
       File({"A", "b", "C"}, 7)},
      {"the same change", base, File({"A", "b", "c"}, 7), File({"A", "b", "c"}, 7),
       File({"A", "b", "c"}, 7)},
      {"a rekey and a text", base, File({"a", "b", "c"}, 99), File({"a", "B", "c"}, 7),
       File({"a", "B", "c"}, 99)},
      {"a text and a rekey", base, File({"a", "B", "c"}, 7), File({"a", "b", "c"}, 99),
       File({"a", "B", "c"}, 99)},
      {"both rekeyed alike", base, File({"A", "b", "c"}, 99), File({"a", "b", "C"}, 99),
       File({"A", "b", "C"}, 99)},
      {"the same element", base, File({"a", "X", "c"}, 7), File({"a", "Y", "c"}, 7), "",
       "conflict in element 1\n< X\n> Y\n"},
      {"two keys", base, File({"a", "b", "c"}, 98), File({"a", "b", "c"}, 99), "",
       "conflict in key\n< 98\n> 99\n"},
      {"elements added on one side", base, base + StoredFile({"new"}, 7), File({"A", "b", "c"}, 7),
       File({"A", "b", "c"}, 7) + StoredFile({"new"}, 7)},
      {"a stale element kept as bytes", base + stale, File({"A", "b", "c"}, 7) + stale,
       base + stale, File({"A", "b", "c"}, 7) + stale},
      {"trailing bytes changed on one side", base, base + "xyz", File({"a", "b", "C"}, 7),
       File({"a", "b", "C"}, 7) + "xyz"},
      {"trailing bytes changed on both", base, base + "xyz", base + "uvw", "",
       "conflict in trailing bytes\n< 3 bytes\n> 3 bytes\n"},
      {"both added, alike", "", File({"a"}, 7), File({"a"}, 7), File({"a"}, 7)},
      {"both added, differently", "", File({"a", "b"}, 7), File({"a", "B"}, 7), "",
       "conflict in element 1\n< b\n> B\n"},
      {"line breaks shown escaped", base, File({"a", "x\ny", "c"}, 7), File({"a", "\\", "c"}, 7),
       "", "conflict in element 1\n< x\\ny\n> \\\\\n"},
  };
  for (const auto& c : cases) {
    welinor::test::TempDir dir;
    const std::string basePath = dir.File("base.dat");
    const std::string oursPath = dir.File("ours.dat");
    const std::string theirsPath = dir.File("theirs.dat");
    welinor::test::WriteBytes(basePath, AsBytes(c.base));
    welinor::test::WriteBytes(oursPath, AsBytes(c.ours));
    welinor::test::WriteBytes(theirsPath, AsBytes(c.theirs));
    StringConsole io;
    const std::string failure = FailureOf([&] {
      MergeElementFiles({basePath, oursPath, theirsPath}, io.console);
    });
    const std::string result = AsText(welinor::test::ReadBytes(oursPath));
    if (c.merged.empty()) {
      EXPECT_NE(failure, "no failure") << c.what;
      EXPECT_EQ(result, c.ours) << c.what;
      EXPECT_EQ(io.out.text, c.told) << c.what;
    } else {
      EXPECT_EQ(failure, "no failure") << c.what;
      EXPECT_EQ(result, c.merged) << c.what;
      EXPECT_EQ(io.out.text, "") << c.what;
    }
  }
}

}  // namespace
}  // namespace welinor::cli
