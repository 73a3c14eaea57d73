// edit hands the elements to an editor (the test editor, driven by its arguments)
// and writes back only what changed; pack --onto does the same without an editor.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/app.h"
#include "storage/element.h"
#include "storage/key_cipher.h"
#include "storage/native_file.h"
#include "tests/support/cli_test_support.h"
#include "tests/support/test_support.h"

namespace welinor::cli {
namespace {

namespace fs = std::filesystem;
using test::AsBytes;
using test::AsText;
using test::StoredFile;

constexpr std::int32_t Key = 5926;

std::string Stored(const std::string& plain, std::int32_t key) {
  TElement element{};
  std::copy(plain.begin(), plain.end(), element.begin());
  const TElement stored = EncodeElement(element, key);
  return {stored.begin(), stored.end()};
}

// An element file with everything a round trip could lose: a line feed and a
// backslash in a text, an element of another key, bytes after a text, a text without
// an end, and trailing bytes.
const std::string& Sample() {
  static const std::string sample =
      StoredFile({"Twoje dane", "dwie\nlinie \\ jedna"}, Key) + StoredFile({"stary"}, 17) +
      Stored(std::string("tekst\0ukryty", 12), Key) + Stored(std::string(1025, 'q'), Key) +
      StoredFile({"ostatni", "itd..."}, Key);
  return sample;
}
constexpr std::size_t SampleElements = 7;

using test::Environment;
using test::Quoted;
using test::SetEnvironment;
using test::TestEditor;

class EditTest : public ::testing::Test {
 protected:
  struct Outcome {
    int status;
    std::string out;
    std::string err;
  };

  void SetUp() override {
    // The text goes into a folder of the test's own, where what is left can be seen.
    fs::create_directory(temporary());
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "VISUAL", "EDITOR"})
      saved.push_back(Environment(name));
    const std::string folder = temporary().string();
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) SetEnvironment(name, folder);
    SetEnvironment("EDITOR", std::nullopt);
    file = dir.File("game.dat");
  }
  void TearDown() override {
    const char* names[] = {"TMPDIR", "TMP", "TEMP", "VISUAL", "EDITOR"};
    for (std::size_t i = 0; i < saved.size(); ++i) SetEnvironment(names[i], saved[i]);
  }

  fs::path temporary() const { return dir.Path() / "tmp"; }

  // Folders of texts left behind.
  std::vector<fs::path> Left() const {
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(temporary())) left.push_back(entry.path());
    return left;
  }

  void Put(const std::string& bytes) { welinor::test::WriteBytes(file, AsBytes(bytes)); }
  std::string Read(const std::string& path) const { return AsText(welinor::test::ReadBytes(path)); }

  Outcome Run(std::vector<std::string> arguments, const std::string& input = {}) {
    arguments.insert(arguments.begin(), "welinor-cli");
    std::vector<const char*> argv;
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    test::StringConsole io(input);
    const int status = RunCommandLine(static_cast<int>(argv.size()), argv.data(), io.console);
    return {status, io.out.text, io.err.text};
  }

  // edit with the test editor doing `actions`.
  Outcome Edit(const std::string& actions, std::vector<std::string> more = {"-k", "5926"}) {
    SetEnvironment("VISUAL", TestEditor() + " " + actions);
    more.insert(more.begin(), {"edit", file});
    return Run(more);
  }

  welinor::test::TempDir dir;
  std::vector<std::optional<std::string>> saved;
  std::string file;
};

TEST_F(EditTest, ARoundTripChangingOneLineChangesExactlyThatElement) {
  Put(Sample());
  const std::string noted = dir.File("noted");
  const Outcome outcome = Edit("note " + Quoted(noted) + " set 6 " + Quoted("nowy\\ntekst \\\\ x"));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::string expected = Sample();
  expected.replace(5 * ElementSize, ElementSize, Stored("nowy\ntekst \\ x", Key));
  EXPECT_EQ(Read(file), expected);
  // The text and its folder are gone, and the editor had them as one file of a line
  // an element.
  EXPECT_FALSE(fs::exists(fs::path(Read(noted)).parent_path()));
  EXPECT_TRUE(Left().empty());
}

// The text is named after the file in letters that no shell or cmd expands.
TEST_F(EditTest, TheTextIsNamedInPlainLetters) {
  file = dir.File("gra %PATH% $HOME & 'x'.dat");
  Put(StoredFile({"a"}, Key));
  const std::string noted = dir.File("noted");
  ASSERT_EQ(Edit("note " + Quoted(noted) + " set 1 b").status, 0);
  EXPECT_EQ(fs::path(Read(noted)).filename().string(), "gra__PATH___HOME____x_.dat.txt");
  EXPECT_EQ(Read(file), StoredFile({"b"}, Key));
}

TEST_F(EditTest, TheKeyIsFoundAndLinesAddedBecomeElementsAtTheEnd) {
  Put(StoredFile({"a", "b"}, Key));
  const Outcome outcome = Edit("append " + Quoted("c\\rd") + " append e", {});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Read(file), StoredFile({"a", "b", "c\rd", "e"}, Key));
}

TEST_F(EditTest, AnEditorThatWaitedAndChangedNothingWritesNothingAndSucceeds) {
  Put(Sample());
  const auto before = NativeFile::OpenReadOnly(file).Stamp();
  const Outcome outcome = Edit("wait 1100");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(NativeFile::OpenReadOnly(file).Stamp(), before);
  EXPECT_TRUE(Left().empty());
}

// Each way an edit can go wrong leaves the file byte for byte, keeps the text and
// says where, and tells every fault at once.
TEST_F(EditTest, EveryRefusalLeavesTheFileAsItWasAndKeepsTheText) {
  struct Case {
    std::string actions;
    std::vector<std::string> told;
    std::string bytes = Sample();
    std::string extra = {};  // appended to the file by the editor meanwhile
  };
  const std::string tooLong(1025, 'x');
  const Case cases[] = {
      {"exit 1", {"the editor ", "exited with status 1"}},
      // Killed: the shell between tells it as a status of its own.
      {"die", {"the editor ", "status"}},
      {"", {"returned at once without a change, so it did not wait", "code --wait"}},
      {"delete 2", {"6 lines for 7 elements", "an element cannot be taken out"}},
      {"set 1 " + Quoted("a\\qb"), {"line 1, column 2: \\q is no escape"}},
      {"set 1 " + Quoted("a\\"), {"line 1, column 2: a backslash ends the line"}},
      {"append x", {"ends in 3 bytes that make no whole element"}},
      {"touch " + Quoted("@") + " set 1 x",
       {"changed by another program meanwhile"},
       Sample(),
       "!"},
      // Every fault at once.
      {"set 1 " + Quoted("a\\qb") + " set 3 " + tooLong + " delete 2",
       {"line 1, column 2:", "line 2, column 1025: ", "6 lines for 7 elements"}},
  };
  for (const Case& c : cases) {
    Put(Sample() + "abc");
    std::string actions = c.actions;
    if (const auto at = actions.find(Quoted("@")); at != std::string::npos)
      actions.replace(at, Quoted("@").size(), Quoted(file));
    const Outcome outcome = Edit(actions);
    EXPECT_EQ(outcome.status, 1) << c.actions << "\n" << outcome.err;
    EXPECT_EQ(Read(file), Sample() + "abc" + c.extra) << c.actions;
    for (const std::string& told : c.told)
      EXPECT_NE(outcome.err.find(told), std::string::npos) << c.actions << "\n" << outcome.err;
    // The text is kept where it says.
    const std::vector<fs::path> left = Left();
    ASSERT_EQ(left.size(), 1u) << c.actions;
    for (const auto& entry : fs::directory_iterator(left[0])) {
      EXPECT_NE(outcome.err.find("the text is kept in " + entry.path().string()), std::string::npos)
          << outcome.err;
    }
    fs::remove_all(left[0]);
  }
}

#ifndef _WIN32
TEST_F(EditTest, TheTextIsInAFolderOnlyItsUserMayEnter) {
  Put(Sample());
  const Outcome outcome = Edit("exit 3");
  EXPECT_EQ(outcome.status, 1);
  const std::vector<fs::path> left = Left();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(fs::status(left[0]).permissions() & fs::perms::all, fs::perms::owner_all);
}

// The editor runs as git runs it: through the shell, with the file as its argument.
TEST_F(EditTest, TheEditorCommandIsAShellCommand) {
  Put(StoredFile({"a"}, Key));
  SetEnvironment("VISUAL", std::nullopt);
  SetEnvironment("EDITOR", "f() { " + TestEditor() + " set 1 \"$1\" \"$2\"; }; f shell");
  const Outcome outcome = Run({"edit", file});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Read(file), StoredFile({"shell"}, Key));
}
#endif

TEST_F(EditTest, AFileWithoutAnyElementTakesLinesUnderTheKeyGiven) {
  Put("");
  EXPECT_EQ(Edit("append a", {}).status, 1);
  fs::remove_all(temporary());
  fs::create_directory(temporary());
  const Outcome outcome = Edit("append a");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Read(file), StoredFile({"a"}, Key));
}

// pack --onto: the lines as list wrote them, one changed, back onto the file itself.
TEST_F(EditTest, PackOntoTakesEveryUnchangedElementFromTheOldFile) {
  Put(Sample() + "abc");
  const Outcome listed = Run({"list", file, "-k", "5926", "-z", "--force"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::string lines = listed.out;
  const std::size_t first = lines.find('\0');
  lines.replace(0, first, "Moje dane");
  const Outcome packed = Run({"pack", file, "-", "--onto", file, "-z"}, lines);
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::string expected = Sample() + "abc";
  expected.replace(0, ElementSize, Stored("Moje dane", Key));
  EXPECT_EQ(Read(file), expected);
}

TEST_F(EditTest, PackOntoRefusesWhatWouldLoseOrMoveAnElement) {
  Put(Sample() + "abc");
  const std::string target = dir.File("new.dat");
  struct Case {
    std::vector<std::string> more;
    std::string input;
    std::string told;
  };
  const std::string lines = Run({"list", file, "-k", "5926", "-z", "--force"}).out;
  const Case cases[] = {
      {{"-z"}, lines.substr(0, lines.find('\0') + 1), "1 line for 7 elements"},
      {{"-z"}, lines + "more", "ends in 3 bytes that make no whole element"},
      {{"-z", "-k", "18"}, lines, "no element looks intact under key 18"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"pack", target, "-", "--onto", file};
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    const Outcome outcome = Run(arguments, c.input);
    EXPECT_EQ(outcome.status, 1) << c.told;
    EXPECT_NE(outcome.err.find(c.told), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(target)) << c.told;
  }
  // Without OLD the key is needed as before.
  EXPECT_EQ(Run({"pack", target, "-"}, "a\n").status, 2);
}

}  // namespace
}  // namespace welinor::cli
