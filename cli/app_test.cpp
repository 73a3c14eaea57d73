#include "app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"
#include "test_support.h"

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
      {{"list", "f.dat"}, "welinor-cli: --key is required.\nTry 'welinor-cli list --help'.\n"},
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
       "welinor-cli: 'frobnicate' is not a command; the commands are list, pack, info, "
       "find-key and rekey.\nTry 'welinor-cli --help'.\n"},
      {{"lst", "f.dat", "-k", "1"},
       "welinor-cli: 'lst' is not a command; did you mean 'list'?\nTry 'welinor-cli --help'.\n"},
      {{"find", "f.dat"},
       "welinor-cli: 'find' is not a command; did you mean 'find-key'?\n"
       "Try 'welinor-cli --help'.\n"},
      {{"list", "f.dat", "-k", "1", "--frobnicate"},
       "welinor-cli: The following argument was not expected: --frobnicate.\n"
       "Try 'welinor-cli list --help'.\n"},
      {{"find-key", "a.dat", "b.dat"},
       "welinor-cli: The following argument was not expected: b.dat.\n"
       "Try 'welinor-cli find-key --help'.\n"},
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
  EXPECT_EQ(RunCli({"find-key", path}).out, "7\t2 of 2 elements look intact\n");
  EXPECT_EQ(RunCli({"rekey", path, "--from", "7", "--to", "8"}).status, 0);
  EXPECT_EQ(RunCli({"list", path, "-k", "8"}).out, "a\n\u0105\n");
  const Outcome info = RunCli({"info", path});
  EXPECT_EQ(info.out, "file: " + path + "\nsize: 2050 bytes\nelements: 2\ntrailing bytes: 0\n");
}

}  // namespace
}  // namespace welinor::cli
