/*
 * Checks what a mistyped command or long option leads to: which name is suggested, and the exact
 * sentence told to the user. Each test walks a table of inputs and expected texts, where an empty
 * text stands for no result. The option test runs two steps in order: FindUnknownOption picks the
 * argument, then UnknownOptionMessage words it.
 */
#include "cli/suggestion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace welinor::cli {
namespace {

// The cases depend on these names and their order: the message for an unknown word lists them in
// this order, and "find" and "re" find their command because no other one here starts that way.
const std::vector<std::string> Commands = {"list", "pack", "info", "find-key", "rekey"};

TEST(SuggestionTest, NearestCommandWithinTwoEditsOrByItsStart) {
  struct Case {
    std::string word;
    std::string meant;  // empty: none
  };
  // "re" is three letters short of "rekey", too far for the edit rule, so its start decides. "x"
  // is neither near a command nor the start of one. The empty word starts all five commands, so it
  // singles out none.
  const Case cases[] = {
      {"lst", "list"},    // dropped
      {"lists", "list"},  // added
      {"lisp", "list"},   // changed
      {"lsit", "list"},   // swapped
      {"LIST", "list"},   // case aside
      {"ls", "list"},     // two edits
      {"pakc", "pack"},   // swapped
      {"fnid-key", "find-key"},
      {"findkey", "find-key"},
      {"find", "find-key"},  // four edits, but only find-key starts so
      {"re", "rekey"},
      {"rekye", "rekey"},
      {"inof", "info"},
      {"frobnicate", ""},
      {"x", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto meant = NearestCommand(c.word, Commands);
    EXPECT_EQ(meant.value_or(""), c.meant) << c.word;
  }
  // Equally near: the first of them.
  EXPECT_EQ(NearestCommand("pick", {"pack", "pock"}).value_or(""), "pack");
  // A start shared by two commands tells nothing.
  EXPECT_FALSE(NearestCommand("ex", {"extract", "extradite"}).has_value());
}

TEST(SuggestionTest, OnlyAFirstWordThatNamesNoCommandIsReported) {
  struct Case {
    std::vector<const char*> argv;
    std::string message;  // empty: none
  };
  // An option in first place yields nothing here, whatever it is; the option test below covers
  // those.
  const Case cases[] = {
      {{"welinor-cli", "lst", "f.dat"}, "'lst' is not a command; did you mean 'list'?"},
      {{"welinor-cli", "frobnicate"},
       "'frobnicate' is not a command; the commands are list, pack, info, find-key and rekey."},
      {{"welinor-cli", "list", "f.dat"}, ""},
      {{"welinor-cli", "--frobnicate"}, ""},
      {{"welinor-cli", ""}, ""},
      {{"welinor-cli"}, ""},
  };
  for (const auto& c : cases) {
    // The arrays end without a null pointer, so argc is the only bound on what may be read.
    const auto message =
        UnknownCommandMessage(static_cast<int>(c.argv.size()), c.argv.data(), Commands);
    EXPECT_EQ(message.value_or(""), c.message) << c.message;
  }
}

TEST(SuggestionTest, TheFirstLongOptionTheCommandLacksIsReported) {
  const std::vector<std::string> options = {"--help", "--key", "--null", "--raw"};
  struct Case {
    std::vector<const char*> argv;
    std::string message;  // empty: none
  };
  // "--KEY=7" is reported without its value, and as unknown: case is ignored when looking for a
  // suggestion, not when deciding whether an option exists. With "--frobnicate" ahead of "--kye"
  // the first one is reported, and nothing is near enough to suggest. Arguments with a single
  // dash, such as "-z" and "-12", are passed over.
  const Case cases[] = {
      {{"welinor-cli", "list", "f.dat", "--kye", "777"},
       "'--kye' is not an option of list; did you mean '--key'?"},
      {{"welinor-cli", "list", "--KEY=7", "f.dat"},
       "'--KEY' is not an option of list; did you mean '--key'?"},
      {{"welinor-cli", "list", "f.dat", "--frobnicate", "--kye"},
       "'--frobnicate' is not an option of list."},
      {{"welinor-cli", "list", "f.dat", "--key", "7", "--raw", "-z", "-k", "-12"}, ""},
      {{"welinor-cli", "list", "f.dat", "--key=7"}, ""},
      // Names after "--".
      {{"welinor-cli", "list", "--", "--kye"}, ""},
      {{"welinor-cli", "list", "-", "--"}, ""},
      // Before the command: the same for a mistyped option, a word for one put there,
      // nothing for the program's own.
      {{"welinor-cli", "--kye", "777", "list", "f.dat"},
       "'--kye' is not an option of list; did you mean '--key'?"},
      {{"welinor-cli", "--key=7", "list", "f.dat"},
       "'--key' is an option of list: put it after 'list'."},
      {{"welinor-cli", "--version", "list", "f.dat", "-k", "7"}, ""},
      {{"welinor-cli", "--", "--kye", "list"}, ""},
  };
  // "--version" is missing from the command's own options, so its case passes only because this
  // list is consulted for what stands before the command.
  const std::vector<std::string> programOptions = {"--help", "--version"};
  for (const auto& c : cases) {
    const auto unknown = FindUnknownOption(static_cast<int>(c.argv.size()), c.argv.data(), "list",
                                           options, programOptions);
    EXPECT_EQ(unknown ? UnknownOptionMessage(*unknown, "list") : "", c.message) << c.message;
  }
}

}  // namespace
}  // namespace welinor::cli
