#include "cli/app.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "generated/version.h"
#include "tests/support/cli_test_support.h"
#include "tests/support/test_support.h"

namespace welinor::cli {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunCli(std::vector<std::string> arguments, std::string input = {}) {
  arguments.insert(arguments.begin(), "welinor-cli");
  std::vector<const char*> argv;
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  test::StringConsole io(std::move(input));
  const int status = RunCommandLine(static_cast<int>(argv.size()), argv.data(), io.console);
  return {status, io.out.text, io.err.text};
}

TEST(CommandLineTest, WrongUsageExitsWithTwoAndAHint) {
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{}, "welinor-cli: A subcommand is required.\nTry 'welinor-cli --help'.\n"},
      {{"pack", "f.dat"}, "welinor-cli: --key is required.\nTry 'welinor-cli pack --help'.\n"},
      {{"list", "f.dat", "-k", "12a"},
       "welinor-cli: --key: '12a' is not a valid integer value.\nTry 'welinor-cli list --help'.\n"},
      {{"pack", "f.dat", "-k", ""},
       "welinor-cli: --key: '' is not a valid integer value.\nTry 'welinor-cli pack --help'.\n"},
      {{"rekey", "f.dat", "--from", "1", "--to", "$"},
       "welinor-cli: --to: '$' is not a valid integer value.\nTry 'welinor-cli rekey --help'.\n"},
      {{"rekey", "f.dat", "--from", "99999999999", "--to", "1"},
       "welinor-cli: --from: '99999999999' is not a valid integer value.\n"
       "Try 'welinor-cli rekey --help'.\n"},
      {{"info", ""},
       "welinor-cli: FILE: an empty name names no file.\nTry 'welinor-cli info --help'.\n"},
      {{"frobnicate"},
       "welinor-cli: 'frobnicate' is not a command; the commands are list, pack, edit, info, "
       "find-key, check, rekey, diff and merge.\nTry 'welinor-cli --help'.\n"},
      {{"lst", "f.dat", "-k", "1"},
       "welinor-cli: 'lst' is not a command; did you mean 'list'?\nTry 'welinor-cli --help'.\n"},
      {{"find", "f.dat"},
       "welinor-cli: 'find' is not a command; did you mean 'find-key'?\n"
       "Try 'welinor-cli --help'.\n"},
      {{"list", "f.dat", "-k", "1", "--frobnicate"},
       "welinor-cli: The following argument was not expected: --frobnicate.\n"
       "Try 'welinor-cli list --help'.\n"},
      {{"list", "f.dat", "--kye", "777"},
       "welinor-cli: '--kye' is not an option of list; did you mean '--key'?\n"
       "Try 'welinor-cli list --help'.\n"},
      {{"list", "f.dat", "-k", "1", "--kye=777"},
       "welinor-cli: '--kye' is not an option of list; did you mean '--key'?\n"
       "Try 'welinor-cli list --help'.\n"},
      {{"rekey", "f.dat", "--form", "1", "--to", "2"},
       "welinor-cli: '--form' is not an option of rekey; did you mean '--from'?\n"
       "Try 'welinor-cli rekey --help'.\n"},
      {{"find-key", "f.dat", "--jsno"},
       "welinor-cli: '--jsno' is not an option of find-key; did you mean '--json'?\n"
       "Try 'welinor-cli find-key --help'.\n"},
      {{"pack", "f.dat", "--frobnicate"},
       "welinor-cli: '--frobnicate' is not an option of pack.\nTry 'welinor-cli pack --help'.\n"},
      // Before the command: the same as after it, and a word for one put there.
      {{"--kye", "777", "list", "f.dat"},
       "welinor-cli: '--kye' is not an option of list; did you mean '--key'?\n"
       "Try 'welinor-cli list --help'.\n"},
      {{"--key", "777", "list", "f.dat"},
       "welinor-cli: '--key' is an option of list: put it after 'list'.\n"
       "Try 'welinor-cli list --help'.\n"},
      {{"find-key", "f.dat", "--", "--kye"},
       "welinor-cli: The following argument was not expected: --kye.\n"
       "Try 'welinor-cli find-key --help'.\n"},
      {{"list", "a.dat", "b.dat"},
       "welinor-cli: The following argument was not expected: b.dat.\n"
       "Try 'welinor-cli list --help'.\n"},
      {{"check", "-", "a.dat", "-"},
       "welinor-cli: FILE: - (standard input) may be given only once.\n"
       "Try 'welinor-cli check --help'.\n"},
      {{"rekey", "-", "--to", "1"},
       "welinor-cli: FILE: - is standard input, which cannot be replaced; name a file called - "
       "as ./- instead.\nTry 'welinor-cli rekey --help'.\n"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunCli(c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.err;
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(CommandLineTest, HelpAndVersionGoToStandardOutput) {
  const Outcome version = RunCli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "welinor-cli " WELINOR_VERSION "\n");

  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--help"}, {"list", "--help"}, {"pack", "-h"}, {"find-key", "--help"}}) {
    const Outcome help = RunCli(arguments);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: welinor-cli"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    // Where the whole manual is: the man page, or on Windows the text beside the program.
#ifdef _WIN32
    EXPECT_NE(help.out.find("See welinor-cli.txt for more."), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("welinor-cli(1)"), std::string::npos) << help.out;
#else
    EXPECT_NE(help.out.find("See welinor-cli(1) for more."), std::string::npos) << help.out;
#endif
  }
}

// As Windows console programs do, "/?" alone or right after the command; on Linux it is a
// path like any other, and anywhere else a name.
TEST(CommandLineTest, SlashQuestionMarkAsksForHelpOnWindowsOnly) {
  // On Linux: an argument too many, a file named "/?" (list needs no key), no --to.
  const std::pair<std::vector<std::string>, int> asked[] = {
      {{"/?"}, 2}, {{"list", "/?"}, 1}, {{"rekey", "/?"}, 2}};
  for (const auto& [arguments, linuxStatus] : asked) {
    const Outcome outcome = RunCli(arguments);
#ifdef _WIN32
    (void)linuxStatus;
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Usage: welinor-cli"), std::string::npos) << outcome.out;
#else
    EXPECT_EQ(outcome.status, linuxStatus) << outcome.err;
    EXPECT_EQ(outcome.out, "");
#endif
  }
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"list", "f.dat", "/?"}, {"/?", "list"}, {"frobnicate", "/?"}}) {
    const Outcome outcome = RunCli(arguments);
    EXPECT_EQ(outcome.status, 2) << outcome.out;
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(CommandLineTest, KeysAreReadAsTheKeyFieldReadsThem) {
  welinor::test::TempDir dir;
  const std::string path = dir.File("k.dat");
  for (const auto& [text, value] :
       std::vector<std::pair<std::string, std::string>>{{"5926", "5926"},
                                                        {"$FF", "255"},
                                                        {"-12", "-12"},
                                                        {"  x1F", "31"},
                                                        {"$FFFFFFFF", "-1"}}) {
    ASSERT_EQ(RunCli({"pack", path, "-k", text}, "line\n").status, 0) << text;
    const Outcome info = RunCli({"info", path, "--key=" + text});
    EXPECT_NE(info.out.find("key: " + value + "\nintact: 1 of 1\n"), std::string::npos) << info.out;
  }
}

TEST(CommandLineTest, FailuresExitWithOneAndNameTheFile) {
  welinor::test::TempDir dir;
  const std::string missing = dir.File("missing.dat");
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"list", missing, "-k", "1"},
                                             {"info", missing},
                                             {"find-key", missing},
                                             {"rekey", missing, "--from", "1", "--to", "2"}}) {
    const Outcome outcome = RunCli(arguments);
    EXPECT_EQ(outcome.status, 1) << arguments[0];
    EXPECT_EQ(outcome.err, "welinor-cli: " + missing + ": File not found.\n");
  }
}

// What the editor's key field cannot hold is written only when asked for; read, any
// key ReadKey takes is used.
TEST(CommandLineTest, WritesUnderAKeyOutsideTheKeyFieldOnlyWhenAskedTo) {
  welinor::test::TempDir dir;
  const std::string path = dir.File("f.dat");
  const auto refusal = [](const std::string& option, const std::string& key,
                          const std::string& command) {
    return "welinor-cli: " + option + ": key " + key +
           " is outside -999 to 9999, the keys the editor's key field holds; --any-key writes "
           "under it all the same.\nTry 'welinor-cli " +
           command + " --help'.\n";
  };
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"pack", path, "-k", "12345"}, 2, refusal("--key", "12345", "pack")},
      {{"pack", path, "-k", "-2147483648"}, 2, refusal("--key", "-2147483648", "pack")},
      {{"pack", path, "-k", "-1000"}, 2, refusal("--key", "-1000", "pack")},
      {{"pack", path, "-k", "10000"}, 2, refusal("--key", "10000", "pack")},
      {{"pack", path, "-k", "$FFFFFFFF"}, 0, ""},  // -1
      {{"pack", path, "-k", "-999"}, 0, ""},
      {{"pack", path, "-k", "9999"}, 0, ""},
      {{"rekey", path, "--from", "9999", "--to", "0x7FFFFFFF"},
       2,
       refusal("--to", "2147483647", "rekey")},
      {{"pack", path, "-k", "12345", "--any-key"}, 0, ""},
      {{"list", path, "-k", "12345"}, 0, ""},
      {{"rekey", path, "--from", "12345", "--to", "5"}, 0, ""},
      {{"rekey", path, "--from", "5", "--to", "-2147483648", "--any-key"}, 0, ""},
      {{"list", path, "-k", "-2147483648"}, 0, ""},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunCli(c.arguments, "Ala\n");
    EXPECT_EQ(outcome.status, c.status) << c.arguments[3];
    EXPECT_EQ(outcome.err, c.err);
  }
  EXPECT_EQ(RunCli({"list", path, "-k", "-2147483648"}).out, "Ala\n");
}

// Names and key texts come from anyone; ESC and its kind never reach the terminal.
TEST(CommandLineTest, MessagesShowControlCharactersAsQuestionMarks) {
  const Outcome badKey = RunCli({"list", "f.dat", "-k", "\x1B]0;x\x07"});
  EXPECT_EQ(badKey.status, 2);
  EXPECT_EQ(badKey.err,
            "welinor-cli: --key: '?]0;x?' is not a valid integer value.\n"
            "Try 'welinor-cli list --help'.\n");
  const std::string name =
      "/welinor-no-such-folder/\x1B[2J\xC2\x9B"
      "2J\u017C.dat";
  const Outcome badName = RunCli({"list", name, "-k", "1"});
  EXPECT_EQ(badName.status, 1);
  // Windows refuses such a name with a code of its own.
  const std::string shown = "welinor-cli: /welinor-no-such-folder/?[2J?2J\u017C.dat: ";
  EXPECT_EQ(badName.err.substr(0, shown.size()), shown);
  EXPECT_EQ(badName.err.find_first_of("\x1B\x9B"), std::string::npos) << badName.err;
}

// A path may start with "/" on every system; it is never taken for a Windows-style option.
TEST(CommandLineTest, APathStartingWithASlashIsAFile) {
  const std::string path = "/welinor-no-such-folder/f.dat";
  const Outcome outcome = RunCli({"list", path, "-k", "1"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "welinor-cli: " + path + ": Invalid filename.\n");
}

TEST(CommandLineTest, RunsEachCommand) {
  welinor::test::TempDir dir;
  const std::string path = dir.File("f.dat");
  EXPECT_EQ(RunCli({"pack", path, "-k", "7", "-z", "--raw"}, std::string("a\0\xB9\0", 4)).status,
            0);
  EXPECT_EQ(RunCli({"list", path, "-k", "7"}).out, "a\n\u0105\n");
  EXPECT_EQ(RunCli({"list", "-z", path, "--raw", "-k", "7"}).out, std::string("a\0\xB9\0", 4));
  EXPECT_EQ(RunCli({"find-key", path}).out,
            "7\t2 of 2 elements look intact\t2048 bytes of zero fill\n");
  EXPECT_EQ(RunCli({"rekey", path, "--from", "7", "--to", "8"}).status, 0);
  EXPECT_EQ(RunCli({"list", path, "-k", "8"}).out, "a\n\u0105\n");
  const Outcome info = RunCli({"info", path});
  EXPECT_EQ(info.out, "file: " + path + "\nsize: 2050 bytes\nelements: 2\ntrailing bytes: 0\n");
}

// --quiet, before or after the command's name, drops what only tells; what failed is
// still told, and the status is the same.
TEST(CommandLineTest, QuietDropsNotesButNeverAFailure) {
  welinor::test::TempDir dir;
  const std::string trailing = dir.File("trailing.dat");
  welinor::test::WriteBytes(trailing, test::AsBytes(test::StoredFile({"a", "b"}, 7) + "xyz"));
  const std::string missing = dir.File("missing.dat");
  const struct {
    std::vector<std::string> arguments;
    int status;
    bool failureTold;  // on standard error
  } cases[] = {
      {{"list", trailing, "-k", "7"}, 0, false},
      {{"list", trailing}, 0, false},
      {{"list", "--escape", trailing, "-k", "8", "--force"}, 0, false},
      {{"check", "--json", "--allow-trailing", trailing}, 0, false},
      {{"info", trailing, missing}, 1, true},
      {{"list", missing}, 1, true},
      {{"pack", dir.File("new.dat"), "-k", "1", "--escape", dir.File("none.txt")}, 1, true},
      {{"pack", dir.File("new.dat"), "-k", "1", "--escape", trailing}, 1, true},
  };
  for (const auto& c : cases) {
    for (const char* quiet : {"-q", "--quiet"}) {
      std::vector<std::string> after = c.arguments;
      after.insert(after.begin() + 1, quiet);
      std::vector<std::string> before = c.arguments;
      before.insert(before.begin(), quiet);
      for (const auto& arguments : {after, before}) {
        const Outcome outcome = RunCli(arguments);
        EXPECT_EQ(outcome.status, c.status) << arguments[1] << outcome.err;
        EXPECT_EQ(!outcome.err.empty(), c.failureTold) << arguments[1] << outcome.err;
      }
    }
    // Without it the notes are there.
    EXPECT_NE(RunCli(c.arguments).err, "") << c.arguments[0];
  }
}

}  // namespace
}  // namespace welinor::cli
