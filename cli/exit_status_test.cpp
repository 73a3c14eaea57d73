// What the exit status promises, over every command and the files a script meets:
// one table, so that a command or a kind of file added is a row more.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cli/app.h"
#include "storage/element.h"
#include "tests/support/cli_test_support.h"
#include "tests/support/test_support.h"

namespace welinor::cli {
namespace {

using test::AsBytes;
using test::AsText;
using test::StoredFile;

constexpr std::int32_t Key = 5926;

std::string RandomBytes(std::size_t size) {
  std::mt19937 generator(29);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

std::vector<std::string> Texts(std::size_t count, const std::string& text) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) texts.push_back(text + std::to_string(i));
  return texts;
}

// The files of every row, made anew for each, by name.
struct Sample {
  const char* name;
  std::string bytes;
};

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = {
      {"good.dat", StoredFile({"Twoje dane", "", "itd..."}, Key)},
      {"other.dat", StoredFile({"a", "b"}, 17)},
      {"random.dat", RandomBytes(3000)},
      {"empty.dat", ""},
      {"short.dat", "abc"},
      {"trailing.dat", StoredFile({"Twoje dane", "itd..."}, Key) + "xyz"},
      {"stale.dat", StoredFile({"a", "b", "c"}, Key) + StoredFile({"old"}, 17)},
      // Full lines leave one byte of fill: every key that ends one in a zero fits.
      {"full.dat", StoredFile({std::string(1024, 'x')}, Key)},
      // The first 4096 elements under one key, more after them under another: the
      // start tells one key, the whole file the other.
      {"mixed.dat", StoredFile(Texts(4096, "start "), 1) + StoredFile(Texts(4200, "rest "), 2)},
  };
  return samples;
}

struct Row {
  std::vector<std::string> arguments;  // "@NAME" is the sample's path
  int status;
  std::string input = {};                  // standard input
  bool noOutput = false;                   // nothing on standard output
  std::optional<std::string> editor = {};  // the test editor's actions, for edit
};

class ExitStatusTest : public ::testing::Test {
 protected:
  struct Outcome {
    int status;
    std::string out;
    std::string err;
  };

  Outcome Run(const Row& row) {
    for (const Sample& sample : Samples())
      welinor::test::WriteBytes(dir.File(sample.name), AsBytes(sample.bytes));
    std::vector<std::string> arguments{"welinor-cli"};
    for (const std::string& argument : row.arguments)
      arguments.push_back(argument.starts_with('@') ? dir.File(argument.substr(1)) : argument);
    std::vector<const char*> argv;
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    test::StringConsole io(row.input);
    const test::EditorForTest editor(row.editor, dir.Path() / "tmp");
    const int status = RunCommandLine(static_cast<int>(argv.size()), argv.data(), io.console);
    return {status, io.out.text, io.err.text};
  }

  std::string Read(const std::string& name) {
    return AsText(welinor::test::ReadBytes(dir.File(name)));
  }

  welinor::test::TempDir dir;
};

std::string Shown(const Row& row) {
  std::string shown;
  for (const auto& argument : row.arguments) shown += argument + " ";
  return shown;
}

TEST_F(ExitStatusTest, EveryCommandOverTheFilesAScriptMeets) {
  const std::string good = Samples()[0].bytes;
  const Row rows[] = {
      // list: the key given, left out and found, left out and not found.
      {{"list", "@good.dat", "-k", "5926"}, 0},
      {{"list", "@good.dat"}, 0},
      {{"list", "@good.dat", "-k", "17"}, 1, {}, true},
      {{"list", "@good.dat", "-k", "17", "--force", "-z"}, 0},
      {{"list", "@random.dat"}, 1, {}, true},
      {{"list", "@random.dat", "-k", "5926"}, 1, {}, true},
      {{"list", "@full.dat"}, 1, {}, true},
      {{"list", "@empty.dat"}, 0, {}, true},
      {{"list", "@short.dat"}, 0, {}, true},
      {{"list", "@trailing.dat"}, 0},
      {{"list", "@stale.dat"}, 0},
      // Found by the start, and told of the rest that does not look intact.
      {{"list", "@mixed.dat", "-z"}, 0},
      {{"list", "@missing.dat", "-k", "1"}, 1, {}, true},
      {{"list", "-"}, 0, good},
      {{"list", "-"}, 1, RandomBytes(3000), true},
      {{"list", "-", "-k", "17"}, 1, good, true},
      {{"list", "@good.dat", "@other.dat"}, 2, {}, true},
      // With --header every file it can read is listed, so that a history always shows.
      {{"list", "--header", "@good.dat"}, 0},
      {{"list", "--header", "@good.dat", "-k", "17"}, 0},
      {{"list", "--header", "@random.dat"}, 0},
      {{"list", "--header", "@full.dat"}, 0},
      {{"list", "--header", "@empty.dat"}, 0},
      {{"list", "--header", "@short.dat"}, 0},
      {{"list", "--header", "@trailing.dat"}, 0},
      {{"list", "--header", "@stale.dat"}, 0},
      {{"list", "--header", "@mixed.dat"}, 0},
      {{"list", "--header", "-"}, 0, RandomBytes(3000)},
      {{"list", "--header", "@missing.dat"}, 1, {}, true},

      // pack: standard input to a file, and to standard output only when every line fits.
      {{"pack", "@new.dat", "-k", "5926"}, 0, "a\nb\n"},
      {{"pack", "-", "-k", "5926"}, 0, "a\nb\n"},
      {{"pack", "-", "-k", "5926"}, 1, "a\n" + std::string(1025, 'x') + "\n", true},
      {{"pack", "@new.dat"}, 2, "a\n", true},

      // info tells, and fails only a file it cannot read.
      {{"info", "@good.dat"}, 0},
      {{"info", "@random.dat", "@empty.dat", "@trailing.dat", "@stale.dat"}, 0},
      {{"info", "@good.dat", "@missing.dat"}, 1},
      {{"info", "-", "@good.dat"}, 0, good},
      {{"info", "-", "-"}, 2, good, true},

      // find-key: 0 only when one key is clearly best.
      {{"find-key", "@good.dat"}, 0},
      {{"find-key", "@full.dat"}, 3, {}, true},
      {{"find-key", "@full.dat", "--all"}, 3},
      {{"find-key", "@random.dat"}, 1, {}, true},
      {{"find-key", "@empty.dat"}, 1, {}, true},
      {{"find-key", "@stale.dat"}, 0},
      {{"find-key", "@mixed.dat"}, 0},
      {{"find-key", "@good.dat", "@full.dat"}, 3},
      {{"find-key", "@good.dat", "@full.dat", "@missing.dat"}, 1},
      {{"find-key", "-"}, 0, good},

      // check: a file passes whole, intact and without trailing bytes.
      {{"check", "@good.dat"}, 0},
      {{"check", "@good.dat", "-k", "5926"}, 0},
      {{"check", "@good.dat", "-k", "17"}, 1},
      {{"check", "@random.dat"}, 1},
      {{"check", "@empty.dat"}, 1},
      {{"check", "@short.dat"}, 1},
      {{"check", "@trailing.dat"}, 1},
      {{"check", "@trailing.dat", "--allow-trailing"}, 0},
      {{"check", "@stale.dat"}, 1},
      {{"check", "@stale.dat", "--allow-not-intact"}, 0},
      {{"check", "@mixed.dat"}, 1},
      {{"check", "@good.dat", "@other.dat"}, 0},
      {{"check", "@good.dat", "@random.dat"}, 1},
      {{"check", "@missing.dat"}, 1},
      {{"check", "-"}, 0, good},
      {{"check", "-"}, 1, ""},

      // rekey: the key given, left out and found, left out and not found; all or nothing.
      {{"rekey", "@good.dat", "--from", "5926", "--to", "1"}, 0},
      {{"rekey", "@good.dat", "--to", "1"}, 0},
      {{"rekey", "@good.dat", "--from", "17", "--to", "1"}, 1},
      {{"rekey", "@random.dat", "--to", "1"}, 1},
      {{"rekey", "@full.dat", "--to", "1"}, 1},
      {{"rekey", "@stale.dat", "--to", "1"}, 0},
      {{"rekey", "@mixed.dat", "--to", "3"}, 0},
      {{"rekey", "@good.dat", "@other.dat", "--to", "1"}, 0},
      {{"rekey", "@good.dat", "@random.dat", "--to", "1"}, 1},
      {{"rekey", "-", "--to", "1"}, 2, good, true},

      // diff, as diff(1) and cmp(1): 0 the same, 1 different, 2 wrong usage or any failure.
      {{"diff", "@good.dat", "@good.dat"}, 0, {}, true},
      {{"diff", "@good.dat", "@trailing.dat"}, 1},
      {{"diff", "@good.dat", "@other.dat"}, 1},
      {{"diff", "@stale.dat", "@stale.dat"}, 0, {}, true},
      {{"diff", "@empty.dat", "@short.dat"}, 1},
      {{"diff", "@empty.dat", "@empty.dat"}, 0, {}, true},
      {{"diff", "@random.dat", "@good.dat"}, 2, {}, true},
      {{"diff", "@good.dat", "@missing.dat"}, 2, {}, true},
      {{"diff", "-", "@good.dat"}, 0, good, true},
      {{"diff", "-", "-"}, 2, good, true},
      {{"diff", "@good.dat"}, 2, {}, true},

      // merge, as git's driver: 0 merged into OURS, 1 a conflict or a failure.
      {{"merge", "@good.dat", "@good.dat", "@other.dat"}, 0, {}, true},
      {{"merge", "@good.dat", "@trailing.dat", "@good.dat"}, 0, {}, true},
      {{"merge", "@stale.dat", "@stale.dat", "@stale.dat"}, 0, {}, true},
      {{"merge", "@random.dat", "@random.dat", "@random.dat"}, 0, {}, true},
      {{"merge", "@empty.dat", "@good.dat", "@good.dat"}, 0, {}, true},
      {{"merge", "@empty.dat", "@good.dat", "@other.dat"}, 1},
      {{"merge", "@good.dat", "@trailing.dat", "@stale.dat"}, 1},
      {{"merge", "@good.dat", "@other.dat", "@full.dat"}, 1},
      {{"merge", "@missing.dat", "@good.dat", "@good.dat"}, 1, {}, true},
      {{"merge", "@good.dat", "@missing.dat", "@good.dat"}, 1, {}, true},
      {{"merge", "-", "@good.dat", "@good.dat"}, 2, good, true},
      {{"merge", "@good.dat", "@good.dat"}, 2, {}, true},

      // edit: 0 only when the file holds what the editor left.
      {{"edit", "@good.dat"}, 0, {}, true, "set 1 x"},
      {{"edit", "@good.dat", "-k", "5926"}, 0, {}, true, "wait 1100"},
      {{"edit", "@good.dat"}, 1, {}, true, "exit 1"},
      {{"edit", "@good.dat"}, 1, {}, true, ""},
      {{"edit", "@good.dat"}, 1, {}, true, "delete 1"},
      {{"edit", "@good.dat", "-k", "17"}, 1, {}, true, "set 1 x"},
      {{"edit", "@random.dat"}, 1, {}, true, "set 1 x"},
      {{"edit", "@trailing.dat"}, 1, {}, true, "append x"},
      {{"edit", "@stale.dat"}, 0, {}, true, "set 4 x"},
      {{"edit", "@empty.dat"}, 1, {}, true, "append x"},
      {{"edit", "@empty.dat", "-k", "1"}, 0, {}, true, "append x"},
      {{"edit", "@missing.dat", "-k", "1"}, 1, {}, true, "append x"},
      {{"edit", "-"}, 2, good, true, "set 1 x"},
      {{"edit", "@."}, 1, {}, true, "set 1 x"},
      {{"edit", "@good.dat", "@other.dat"}, 2, {}, true, "set 1 x"},

      // pack --onto: the key of OLD, found or given; no element lost or moved.
      {{"pack", "@new.dat", "--onto", "@good.dat"}, 0, "Twoje dane\nx\nitd...\n"},
      {{"pack", "@good.dat", "--onto", "@good.dat", "-k", "5926"}, 0, "a\n\nitd...\n"},
      {{"pack", "-", "--onto", "@good.dat"}, 0, "a\nb\nc\nd\n"},
      {{"pack", "@new.dat", "--onto", "@good.dat"}, 1, "a\nb\n", true},
      {{"pack", "@new.dat", "--onto", "@good.dat", "-k", "17"}, 1, "a\nb\nc\n", true},
      {{"pack", "@new.dat", "--onto", "@random.dat"}, 1, "a\n", true},
      {{"pack", "@new.dat", "--onto", "@trailing.dat"}, 1, "a\nb\nc\n", true},
      {{"pack", "@new.dat", "--onto", "@empty.dat"}, 1, "a\n", true},
      {{"pack", "@new.dat", "--onto", "@empty.dat", "-k", "1"}, 0, "a\n"},
      {{"pack", "@new.dat", "--onto", "@missing.dat", "-k", "1"}, 1, "a\n", true},
      {{"pack", "@new.dat", "--onto", "-"}, 2, good, true},

      {{"frobnicate"}, 2, {}, true},
  };
  for (const Row& row : rows) {
    const Outcome outcome = Run(row);
    EXPECT_EQ(outcome.status, row.status) << Shown(row) << "\n" << outcome.err;
    if (row.noOutput) {
      EXPECT_EQ(outcome.out, "") << Shown(row);
    }
    // A failed rekey, merge, edit or pack --onto changes no file.
    const std::string& command = row.arguments[0];
    if (row.status != 0 &&
        (command == "rekey" || command == "merge" || command == "edit" || command == "pack")) {
      for (const Sample& sample : Samples())
        EXPECT_EQ(Read(sample.name), sample.bytes) << Shown(row) << sample.name;
    }
  }
}

// A wrong key deciphers to other bytes; whether they hold a line feed is chance, and
// no listing of them may pass for one.
TEST_F(ExitStatusTest, NoWrongKeyListsGarbage) {
  for (std::int32_t key = Key - 30; key <= Key + 30; ++key) {
    if (key == Key) continue;
    const Outcome outcome = Run({{"list", "@good.dat", "-k", std::to_string(key)}, 1});
    EXPECT_EQ(outcome.status, 1) << key;
    EXPECT_EQ(outcome.out, "") << key;
  }
}

// find-key judges the whole file, the others its first 4096 elements, as the editor.
TEST_F(ExitStatusTest, AFileOfMixedKeysIsJudgedByWhatEachCommandReads) {
  const Outcome found = Run({{"find-key", "@mixed.dat"}, 0});
  EXPECT_TRUE(found.out.starts_with("2\t4200 of 8296 elements look intact\t")) << found.out;
  const Outcome checked = Run({{"check", "@mixed.dat"}, 1});
  EXPECT_NE(checked.out.find("\tkey 1\t8296 elements\t4096 intact\t"), std::string::npos)
      << checked.out;
}

// The recipe of the manual, on bytes that are no element file: no byte changes.
TEST_F(ExitStatusTest, TheRecipesChangeNoByteOfRandomBytes) {
  const Outcome found = Run({{"find-key", "@random.dat"}, 1});
  EXPECT_NE(found.status, 0);
  EXPECT_EQ(found.out, "");
  // The old recipe takes the first field of nothing: an empty key, wrong usage.
  EXPECT_EQ(Run({{"rekey", "@random.dat", "--from", "", "--to", "1"}, 2}).status, 2);
  EXPECT_EQ(Run({{"rekey", "@random.dat", "--to", "1"}, 1}).status, 1);
  EXPECT_EQ(Read("random.dat"), RandomBytes(3000));
}

}  // namespace
}  // namespace welinor::cli
