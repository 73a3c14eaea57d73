#include "commands.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "element.h"
#include "element_file.h"
#include "fake_editor_view.h"
#include "key_cipher.h"
#include "test_support.h"
#include "text_limit.h"

namespace welinor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FakeEditorView;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

constexpr std::int32_t DefaultKey = 5926;
using Lines = std::vector<std::string>;

// The file Save makes of `lines` under `key`.
Bytes Stored(const Lines& lines, std::int32_t key = DefaultKey) {
  Bytes bytes;
  for (const auto& line : lines) {
    const TElement stored = EncodeElement(TextToElement(line), key);
    bytes.insert(bytes.end(), stored.begin(), stored.end());
  }
  return bytes;
}

// Stored element `index` of a file's bytes.
Bytes ElementAt(const Bytes& file, std::size_t index) {
  const auto begin = file.begin() + static_cast<std::ptrdiff_t>(index * ElementSize);
  return Bytes(begin, begin + ElementSize);
}

// The text of every whole element of a file's bytes, deciphered with `key`.
Lines Decoded(const Bytes& file, std::int32_t key = DefaultKey) {
  Lines lines;
  for (std::size_t i = 0; (i + 1) * ElementSize <= file.size(); ++i) {
    TElement stored{};
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(i * ElementSize), ElementSize,
                stored.begin());
    lines.push_back(ElementToText(DecodeElement(stored, key)));
  }
  return lines;
}

// Checks that a command left no file open. Linux counts the process's descriptors,
// which shows any leak; handles cannot be counted under wine, so Windows tries each
// file the command worked on with a handle that shares nothing.
class LeakCheck {
 public:
  explicit LeakCheck(std::vector<std::string> files) : files_(std::move(files)) {}

  ::testing::AssertionResult NothingLeftOpen() const {
#ifdef _WIN32
    for (const auto& file : files_)
      if (test::FileHeldOpen(file)) return ::testing::AssertionFailure() << file << " is held open";
    return ::testing::AssertionSuccess();
#else
    const std::size_t now = test::OpenDescriptorCount();
    if (now == descriptors_) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << now << " descriptors open, " << descriptors_ << " before";
#endif
  }

 private:
  std::vector<std::string> files_;
#ifndef _WIN32
  std::size_t descriptors_ = test::OpenDescriptorCount();
#endif
};

#ifndef _WIN32

// Lowers a resource limit of this process for one scope.
class ScopedLimit {
 public:
  ScopedLimit(int resource, rlim_t soft) : resource_(resource) {
    if (::getrlimit(resource_, &saved_) != 0) throw std::runtime_error("getrlimit failed");
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    if (::setrlimit(resource_, &lowered) != 0) throw std::runtime_error("setrlimit failed");
  }
  ScopedLimit(const ScopedLimit&) = delete;
  ScopedLimit& operator=(const ScopedLimit&) = delete;
  ~ScopedLimit() { ::setrlimit(resource_, &saved_); }

 private:
  int resource_;
  rlimit saved_{};
};

// Writes past RLIMIT_FSIZE come back short instead of killing the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes)
      : previous_(std::signal(SIGXFSZ, SIG_IGN)), limit_(RLIMIT_FSIZE, bytes) {}
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() { std::signal(SIGXFSZ, previous_); }

 private:
  void (*previous_)(int);
  ScopedLimit limit_;
};

#endif  // _WIN32

const Lines ThreeLines = {"pierwszy", "drugi", "trzeci"};
const Lines FiveLines = {"zero", "jeden", "dwa", "trzy", "cztery"};

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { CurrentFileName.clear(); }
  void TearDown() override { CurrentFileName.clear(); }

  void Open(const std::string& path) {
    view.openAnswers.push_back(path);
    RunCommand(view, Otwrz1Click);
  }
  void SaveAs(const std::string& path) {
    view.saveAnswers.push_back(path);
    RunCommand(view, Zapisz1Click);
  }
  void Save() { RunCommand(view, Zapisz1Click); }

  // The key field turns invalid once the view has seen `count` calls of `operation`.
  void SpoilKeyAfter(std::string_view operation, int count) {
    view.beforeOperation = [this, operation, count, seen = 0](std::string_view called) mutable {
      if (called == operation && ++seen == count) view.key = "zly";
    };
  }

  // Writes `lines` into `name` under `key` and returns the file's path.
  std::string ElementFileOf(const std::string& name, const Lines& lines,
                            std::int32_t key = DefaultKey) {
    const std::string path = dir.File(name);
    WriteBytes(path, Stored(lines, key));
    return path;
  }

  TempDir dir;
  FakeEditorView view;
};

// The view itself: the commands' results are only as good as its text area.

TEST(FakeEditorViewTest, KeepsLinesLikeTheTextArea) {
  struct Case {
    std::string text;
    std::size_t lineCount;
  };
  const Case cases[] = {{"", 0},     {"a", 1},      {"a\r\n", 1}, {"a\r\n\r\n", 2},
                        {"\r\n", 1}, {"a\r\nb", 2}, {"a\rb\n", 1}};
  for (const auto& [text, lineCount] : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    FakeEditorView view;
    view.text = text;
    EXPECT_EQ(view.LineCount(), lineCount);
  }
}

TEST(FakeEditorViewTest, CutsInsertedLinesAtTheLimit) {
  FakeEditorView view;
  view.SetLines({std::string(1000, 'a'), std::string(30, 'b'), "c"});
  EXPECT_EQ(view.text, std::string(1000, 'a') + "\r\n" + std::string(22, 'b'));
  EXPECT_EQ(view.Lines(), (Lines{std::string(1000, 'a'), std::string(22, 'b')}));

  view.SetLines({std::string(1021, 'a'), "b"});
  EXPECT_EQ(view.text, std::string(1021, 'a') + "\r\nb");

  view.SetLines({std::string(1023, 'a'), "b"});
  EXPECT_EQ(view.text, std::string(1023, 'a'));
  EXPECT_EQ(view.LineCount(), 1u);

  view.SetLines({"b", "c"});
  view.InsertLine(1, "x");
  EXPECT_EQ(view.Lines(), (Lines{"b", "x", "c"}));
}

// New

TEST_F(CommandsTest, NewAtStartUpEmptiesTheSampleLines) {
  ASSERT_EQ(view.LineCount(), 4u);
  RunCommand(view, Nowy1Click);
  EXPECT_EQ(view.text, "");
  EXPECT_EQ(view.statusShown, Lines{""});
  EXPECT_EQ(CurrentFileName, "");
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(CommandsTest, NewUnbindsTheFile) {
  const std::string path = ElementFileOf("a.dat", ThreeLines);
  Open(path);
  ASSERT_EQ(CurrentFileName, path);

  RunCommand(view, Nowy1Click);
  EXPECT_EQ(CurrentFileName, "");
  EXPECT_EQ(view.Status(), "");
  EXPECT_EQ(view.LineCount(), 0u);

  // The next Save asks for a name again and leaves the old file alone.
  view.SetLines({"nowy"});
  SaveAs(dir.File("b.dat"));
  EXPECT_EQ(view.saveDialogs, 1);
  EXPECT_EQ(ReadBytes(path), Stored(ThreeLines));
  EXPECT_EQ(ReadBytes(dir.File("b.dat")), Stored({"nowy"}));
}

// Open

TEST_F(CommandsTest, OpenCancelledChangesNothing) {
  CurrentFileName = "/bound.dat";
  const std::string before = view.text;
  view.openAnswers.push_back(std::nullopt);
  RunCommand(view, Otwrz1Click);
  EXPECT_EQ(view.openDialogs, 1);
  EXPECT_EQ(view.text, before);
  EXPECT_EQ(CurrentFileName, "/bound.dat");
  EXPECT_TRUE(view.statusShown.empty());
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(CommandsTest, OpenShowsOneLinePerElement) {
  struct Case {
    const char* name;
    Bytes file;
    Lines shown;
  };
  Bytes twoAndAPart = Stored({"a", "b"});
  twoAndAPart.resize(twoAndAPart.size() + 1, 0xFF);
  const Case cases[] = {
      {"three elements", Stored(ThreeLines), ThreeLines},
      {"empty element in the middle", Stored({"first", "", "third"}), {"first", "", "third"}},
      {"empty elements only", Stored({"", ""}), {"", ""}},
      {"line break inside an element", Stored({"one\r\ntwo", "three"}), {"one", "two", "three"}},
      {"Windows-1250 bytes",
       Stored({"\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF", "\x80\xFF"}),
       {"\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF", "\x80\xFF"}},
      {"trailing part of an element", twoAndAPart, {"a", "b"}},
      {"empty file", {}, {}},
      {"shorter than one element", Bytes(ElementSize - 1, 0x41), {}},
  };
  for (const auto& [name, file, shown] : cases) {
    SCOPED_TRACE(name);
    CurrentFileName.clear();
    view = FakeEditorView();
    view.SetLines(Lines(10, "stara linia"));
    const std::string path = dir.File("open.dat");
    WriteBytes(path, file);
    view.openAnswers.push_back(path);
    RunCommand(view, Otwrz1Click);
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(view.Lines(), shown);
    EXPECT_EQ(CurrentFileName, path);
    EXPECT_EQ(view.statusShown, Lines{path});
    EXPECT_EQ(ReadBytes(path), file);
  }
}

TEST_F(CommandsTest, OpenOfALineBreakInsideAnElementSavesItAsTwoElements) {
  const std::string path = ElementFileOf("crlf.dat", {"one\r\ntwo", "three"});
  Open(path);
  Save();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(ReadBytes(path), Stored({"one", "two", "three"}));
}

TEST_F(CommandsTest, OpenWithAnotherKeyShowsOtherTextAndNoError) {
  const std::string path = ElementFileOf("a.dat", ThreeLines);
  view.key = "1234";
  Open(path);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_NE(view.Lines(), ThreeLines);
  EXPECT_LE(view.text.size(), TextAreaLimit);
  EXPECT_EQ(CurrentFileName, path);
}

TEST_F(CommandsTest, OpenWithAnInvalidKeyFailsAfterClearingAndBinding) {
  const std::string path = ElementFileOf("a.dat", ThreeLines);
  view.key = "abc";
  const LeakCheck leaks({path});
  Open(path);
  EXPECT_EQ(view.errors, Lines{"'abc' is not a valid integer value."});
  EXPECT_EQ(view.text, "");
  EXPECT_EQ(CurrentFileName, path);
  EXPECT_EQ(view.statusShown, Lines{path});
  EXPECT_TRUE(leaks.NothingLeftOpen());
  EXPECT_EQ(ReadBytes(path), Stored(ThreeLines));
}

TEST_F(CommandsTest, OpenWithAnInvalidKeyOfAFileWithoutElementsSucceeds) {
  for (const std::size_t size : {std::size_t{0}, ElementSize - 1}) {
    SCOPED_TRACE(size);
    view.SetLines(ThreeLines);
    view.key = "";
    const std::string path = dir.File("empty.dat");
    WriteBytes(path, Bytes(size, 0));
    Open(path);
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(view.text, "");
    EXPECT_EQ(CurrentFileName, path);
  }
}

TEST_F(CommandsTest, OpenFailingMidwayKeepsTheLinesShownSoFar) {
  const std::string path = ElementFileOf("a.dat", FiveLines);
  SpoilKeyAfter("InsertLine", 2);
  const LeakCheck leaks({path});
  Open(path);
  EXPECT_EQ(view.errors, Lines{"'zly' is not a valid integer value."});
  EXPECT_EQ(view.Lines(), (Lines{"zero", "jeden"}));
  EXPECT_EQ(CurrentFileName, path);
  EXPECT_TRUE(leaks.NothingLeftOpen());
}

// The element count is taken anew before every element, so a file that another
// program cuts short while Open reads it ends the Open at the cut, without an error.
TEST_F(CommandsTest, OpenOfAFileCutShortMeanwhileShowsTheElementsBeforeTheCut) {
  const std::string path = ElementFileOf("a.dat", FiveLines);
  int inserted = 0;
  view.beforeOperation = [&](std::string_view operation) {
    if (operation == "InsertLine" && ++inserted == 2) fs::resize_file(path, 2 * ElementSize + 100);
  };
  const LeakCheck leaks({path});
  Open(path);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.Lines(), (Lines{"zero", "jeden"}));
  EXPECT_EQ(CurrentFileName, path);
  EXPECT_TRUE(leaks.NothingLeftOpen());
}

TEST_F(CommandsTest, OpenOfAMissingFileBindsItAndEverySaveFailsUntilNew) {
  const std::string path = dir.File("missing.dat");
  Open(path);
  EXPECT_EQ(view.errors, Lines{"File not found."});
  EXPECT_EQ(view.text, "");
  EXPECT_EQ(CurrentFileName, path);
  EXPECT_EQ(view.statusShown, Lines{path});

  view.SetLines(ThreeLines);
  Save();
  Save();
  EXPECT_EQ(view.errors, Lines(3, "File not found."));
  EXPECT_EQ(view.saveDialogs, 0);
  EXPECT_FALSE(fs::exists(path));

  RunCommand(view, Nowy1Click);
  view.SetLines(ThreeLines);
  SaveAs(path);
  EXPECT_EQ(view.errors.size(), 3u);
  EXPECT_EQ(ReadBytes(path), Stored(ThreeLines));
}

TEST_F(CommandsTest, OpenWithNoDescriptorLeftFailsAfterClearingAndBinding) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no per-process limit on open files to lower";
#else
  const std::string path = ElementFileOf("a.dat", ThreeLines);
  view.openAnswers.push_back(path);
  // The sanitizer checks each dynamic type the first time it is used through a base
  // and needs a descriptor to do so; let that happen before none are left.
  (void)static_cast<const EditorView&>(view).LineCount();
  try {
    throw IoError(IoErrorTooManyOpenFiles);
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "Too many open files");
  }
  {
    const ScopedLimit noFiles(RLIMIT_NOFILE, 0);
    RunCommand(view, Otwrz1Click);
  }
  EXPECT_EQ(view.errors, Lines{"Too many open files."});
  EXPECT_EQ(view.text, "");
  EXPECT_EQ(CurrentFileName, path);
  EXPECT_EQ(view.statusShown, Lines{path});
#endif
}

TEST_F(CommandsTest, OpenOfAReadOnlyFileFailsAndSoDoesEverySave) {
  const std::string path = ElementFileOf("ro.dat", ThreeLines);
  const auto openThenSave = [&] {
    view.openAnswers.push_back(path);
    RunCommand(view, Otwrz1Click);
    view.SetLines(FiveLines);
    RunCommand(view, Zapisz1Click);
    std::string seen = CurrentFileName + "|" + view.Status();
    for (const auto& error : view.errors) seen += "|" + error;
    return seen;
  };
#ifdef _WIN32
  // The read-only attribute refuses writers whoever they are.
  fs::permissions(path, fs::perms(0444));
  if (std::ofstream(path, std::ios::app).is_open())
    GTEST_SKIP() << "read-only files are writable here (wine run as root ignores file modes)";
  const std::string result = openThenSave();
#else
  // Root ignores file modes, so the read-only file is opened by an unprivileged child.
  fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(path, fs::perms::owner_read | fs::perms::others_read);
  const std::string result = test::RunInChild([&] {
    if (!test::DropToNobody()) return std::string("cannot drop root");
    return openThenSave();
  });
  if (result == "cannot drop root") GTEST_SKIP() << result;
#endif
  EXPECT_EQ(result, path + "|" + path + "|File access denied.|File access denied.");
  EXPECT_EQ(ReadBytes(path), Stored(ThreeLines));
}

std::string Repeated(char c, std::size_t count) { return std::string(count, c); }

// Files holding more than the text area: only whole elements are shown, and a Save
// straight after leaves the file as it was.
TEST_F(CommandsTest, OpenOfMoreThanTheTextAreaShowsWholeElementsOnly) {
  struct Case {
    const char* name;
    Lines elements;
    std::size_t shown;
  };
  Lines forty;
  for (int i = 0; i < 40; ++i) forty.push_back(Repeated(static_cast<char>('a' + i % 26), 50));
  const Case cases[] = {
      {"forty lines of 50", forty, 19},
      {"the last one without its break", {Repeated('a', 1000), Repeated('b', 22), "c"}, 2},
      {"one character too many", {Repeated('a', 1000), Repeated('b', 23), "c"}, 1},
      {"a full line", {Repeated('a', 1024), "b"}, 1},
      {"a full line and an empty one", {Repeated('a', 1024), ""}, 1},
      {"an empty element with room for its break", {Repeated('a', 1020), "", "b"}, 2},
      {"an empty element without room for its break", {Repeated('a', 1021), "", "b"}, 1},
  };
  for (const auto& [name, elements, shown] : cases) {
    SCOPED_TRACE(name);
    CurrentFileName.clear();
    view = FakeEditorView();
    const std::string path = ElementFileOf("big.dat", elements);
    view.openAnswers.push_back(path);
    RunCommand(view, Otwrz1Click);
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(view.Lines(), Lines(elements.begin(), elements.begin() + shown));
    EXPECT_LE(view.text.size(), TextAreaLimit);

    RunCommand(view, Zapisz1Click);
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(ReadBytes(path), Stored(elements));
  }
}

// Such an element comes only from elsewhere or a wrong key; cut to fit, a Save would
// store it shortened.
TEST_F(CommandsTest, OpenOfAnElementLongerThanTheTextAreaShowsNothing) {
  TElement noZero;
  noZero.fill('a');
  const TElement stored = EncodeElement(noZero, DefaultKey);
  Bytes file(stored.begin(), stored.end());
  const Bytes second = Stored({"b"});
  file.insert(file.end(), second.begin(), second.end());
  const std::string path = dir.File("long.dat");
  WriteBytes(path, file);

  Open(path);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.text, "");
  Save();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(ReadBytes(path), file);
}

TEST_F(CommandsTest, AFullLineSavedOpensAgain) {
  const std::string full = Repeated('x', TextAreaLimit);
  view.SetLines({full});
  ASSERT_EQ(view.Lines(), Lines{full});
  SaveAs(dir.File("full.dat"));
  EXPECT_EQ(ReadBytes(dir.File("full.dat")), Stored({full}));

  RunCommand(view, Nowy1Click);
  Open(dir.File("full.dat"));
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.Lines(), Lines{full});
}

TEST_F(CommandsTest, OpenOfAHugeFileStopsAtTheTextAreaLimit) {
  const std::string path = dir.File("huge.dat");
  WriteBytes(path, {});
  fs::resize_file(path, std::uintmax_t{1} << 30);
  Open(path);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_GT(view.LineCount(), 0u);
  EXPECT_LE(view.text.size(), TextAreaLimit);
  const std::string zeroElement = ElementToText(DecodeElement(TElement{}, DefaultKey));
  for (const auto& line : view.Lines()) EXPECT_EQ(line, zeroElement);
}

// Save

TEST_F(CommandsTest, SaveWithNoFileBoundAndCancelledChangesNothing) {
  view.saveAnswers.push_back(std::nullopt);
  RunCommand(view, Zapisz1Click);
  EXPECT_EQ(view.saveDialogs, 1);
  EXPECT_EQ(CurrentFileName, "");
  EXPECT_TRUE(view.statusShown.empty());
  EXPECT_TRUE(view.errors.empty());
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST_F(CommandsTest, SaveIntoAChosenFileBindsItAndSavesThereAfterwards) {
  const std::string path = dir.File("new.dat");
  view.SetLines({"first", "", "third"});
  SaveAs(path);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(ReadBytes(path), Stored({"first", "", "third"}));
  EXPECT_EQ(ElementAt(ReadBytes(path), 1), Stored({""}));
  EXPECT_EQ(CurrentFileName, path);
  EXPECT_EQ(view.statusShown, Lines{path});

  view.SetLines({"changed", "", "third", "fourth"});
  Save();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.saveDialogs, 1);
  EXPECT_EQ(view.statusShown.size(), 1u);
  EXPECT_EQ(ReadBytes(path), Stored({"changed", "", "third", "fourth"}));
}

TEST_F(CommandsTest, SaveIntoAnExistingChosenFileEmptiesItFirst) {
  const std::string path = ElementFileOf("old.dat", FiveLines);
  view.SetLines({"one"});
  SaveAs(path);
  EXPECT_EQ(ReadBytes(path), Stored({"one"}));
}

TEST_F(CommandsTest, SaveIntoTheBoundFileKeepsSurplusElements) {
  const std::string path = ElementFileOf("five.dat", FiveLines);
  const Bytes before = ReadBytes(path);
  Open(path);
  view.SetLines({"A", "B", "C"});
  Save();
  EXPECT_TRUE(view.errors.empty());
  const Bytes after = ReadBytes(path);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(Decoded(after), (Lines{"A", "B", "C", "trzy", "cztery"}));
  EXPECT_EQ(ElementAt(after, 3), ElementAt(before, 3));
  EXPECT_EQ(ElementAt(after, 4), ElementAt(before, 4));

  Open(path);
  EXPECT_EQ(view.Lines(), (Lines{"A", "B", "C", "trzy", "cztery"}));
}

TEST_F(CommandsTest, SaveOfNoLinesNeverReadsTheKey) {
  // Into the bound file: nothing changes.
  const std::string bound = ElementFileOf("bound.dat", FiveLines);
  Open(bound);
  view.SetLines({});
  view.key = "";
  Save();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(ReadBytes(bound), Stored(FiveLines));

  // Into a new file: an empty file.
  RunCommand(view, Nowy1Click);
  const std::string fresh = ElementFileOf("fresh.dat", FiveLines);
  SaveAs(fresh);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(fs::file_size(fresh), 0u);
  EXPECT_EQ(CurrentFileName, fresh);
  EXPECT_EQ(view.Status(), fresh);
}

TEST_F(CommandsTest, SaveWithAnInvalidKeyIntoANewFileTouchesNothing) {
  const std::string existing = ElementFileOf("existing.dat", FiveLines);
  const std::string absent = dir.File("absent.dat");
  view.SetLines(ThreeLines);
  view.key = "5x";
  const LeakCheck leaks({existing, absent});
  SaveAs(existing);
  SaveAs(absent);
  EXPECT_EQ(view.errors, Lines(2, "'5x' is not a valid integer value."));
  EXPECT_EQ(ReadBytes(existing), Stored(FiveLines));
  EXPECT_FALSE(fs::exists(absent));
  EXPECT_EQ(CurrentFileName, "");
  EXPECT_TRUE(view.statusShown.empty());
  EXPECT_TRUE(leaks.NothingLeftOpen());
}

TEST_F(CommandsTest, SaveIntoAMissingFolderBindsNothing) {
  const std::string path = (dir.Path() / "missing" / "a.dat").string();
  view.SetLines(ThreeLines);
  SaveAs(path);
  EXPECT_EQ(view.errors, Lines{"Invalid filename."});
  EXPECT_EQ(CurrentFileName, "");
  EXPECT_TRUE(view.statusShown.empty());
}

TEST_F(CommandsTest, SaveIntoAFolderTheUserMayNotWriteBindsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "a read-only folder does not stop files being made in it on Windows";
#else
  // Root ignores file modes, so the Save runs in a child that has given up root.
  const fs::path locked = dir.Path() / "locked";
  fs::create_directory(locked);
  fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(locked, fs::perms(0555));
  const std::string path = (locked / "a.dat").string();
  const std::string result = test::RunInChild([&] {
    if (!test::DropToNobody()) return std::string("cannot drop root");
    view.SetLines(ThreeLines);
    SaveAs(path);
    std::string seen = CurrentFileName + "|" + view.Status();
    for (const auto& error : view.errors) seen += "|" + error;
    return seen;
  });
  EXPECT_EQ(result, "||File access denied.");
  EXPECT_FALSE(fs::exists(path));
#endif
}

TEST_F(CommandsTest, SaveWithAnInvalidKeyIntoTheBoundFileLeavesItUnchanged) {
  const std::string path = ElementFileOf("bound.dat", FiveLines);
  Open(path);
  view.key = " ";
  const LeakCheck leaks({path});
  Save();
  EXPECT_EQ(view.errors, Lines{"' ' is not a valid integer value."});
  EXPECT_EQ(ReadBytes(path), Stored(FiveLines));
  EXPECT_EQ(CurrentFileName, path);
  EXPECT_TRUE(leaks.NothingLeftOpen());
}

// The key is read anew for every line, so a key that turns invalid midway stops
// the Save there with the lines before it written.
TEST_F(CommandsTest, SaveStoppingMidwayKeepsWhatWasWritten) {
  const std::string bound = ElementFileOf("bound.dat", FiveLines);
  Open(bound);
  view.SetLines({"A", "B", "C", "D"});
  SpoilKeyAfter("GetLine", 2);
  Save();
  EXPECT_EQ(view.errors, Lines{"'zly' is not a valid integer value."});
  EXPECT_EQ(Decoded(ReadBytes(bound)), (Lines{"A", "B", "dwa", "trzy", "cztery"}));

  RunCommand(view, Nowy1Click);
  view.errors.clear();
  view.key = "5926";
  view.SetLines({"A", "B", "C", "D"});
  const std::string fresh = dir.File("fresh.dat");
  const LeakCheck leaks({bound, fresh});
  SpoilKeyAfter("GetLine", 2);
  SaveAs(fresh);
  EXPECT_EQ(view.errors, Lines{"'zly' is not a valid integer value."});
  EXPECT_EQ(ReadBytes(fresh), Stored({"A", "B"}));
  EXPECT_EQ(CurrentFileName, "");
  EXPECT_EQ(view.Status(), "");
  EXPECT_TRUE(leaks.NothingLeftOpen());
}

TEST_F(CommandsTest, SaveWithAKeyChangedSinceOpenReenciphersAllButSurplusElements) {
  const std::string path = ElementFileOf("five.dat", FiveLines);
  const Bytes before = ReadBytes(path);
  Open(path);
  view.SetLines({"zero", "jeden", "dwa"});
  view.key = "-777";
  Save();
  EXPECT_TRUE(view.errors.empty());
  const Bytes after = ReadBytes(path);
  EXPECT_EQ(Decoded(Bytes(after.begin(), after.begin() + 3 * ElementSize), -777),
            (Lines{"zero", "jeden", "dwa"}));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(ElementAt(after, i), ElementAt(before, i)) << i;
  EXPECT_EQ(ElementAt(after, 3), ElementAt(before, 3));
  EXPECT_EQ(ElementAt(after, 4), ElementAt(before, 4));
}

TEST_F(CommandsTest, SaveIntoABoundFileDeletedMeanwhileCreatesNothing) {
  const std::string path = ElementFileOf("gone.dat", ThreeLines);
  Open(path);
  fs::remove(path);
  Save();
  EXPECT_EQ(view.errors, Lines{"File not found."});
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(CurrentFileName, path);
  EXPECT_EQ(view.saveDialogs, 0);
}

TEST_F(CommandsTest, SaveCutShortByTheFileSizeLimit) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to make a short write real";
#else
  const std::string bound = ElementFileOf("bound.dat", {"stary"});
  const std::string fresh = dir.File("fresh.dat");
  Open(bound);
  view.SetLines({"A", "B", "C", "D"});
  const LeakCheck leaks({bound, fresh});
  {
    const FileSizeLimit limit(2 * ElementSize + 10);
    Save();
  }
  EXPECT_EQ(view.errors, Lines{"Disk full."});
  const Bytes written = ReadBytes(bound);
  ASSERT_EQ(written.size(), 2 * ElementSize + 10);
  EXPECT_EQ(Decoded(written), (Lines{"A", "B"}));
  EXPECT_TRUE(leaks.NothingLeftOpen());

  RunCommand(view, Nowy1Click);
  view.errors.clear();
  view.SetLines({"A", "B", "C", "D"});
  {
    const FileSizeLimit limit(ElementSize + 10);
    SaveAs(fresh);
  }
  EXPECT_EQ(view.errors, Lines{"Disk full."});
  EXPECT_EQ(Decoded(ReadBytes(fresh)), Lines{"A"});
  EXPECT_EQ(CurrentFileName, "");
  EXPECT_EQ(view.Status(), "");
  EXPECT_TRUE(leaks.NothingLeftOpen());
#endif
}

TEST_F(CommandsTest, SaveOntoAFullDisk) {
  const std::string device = test::FullDevicePath();
  try {
    ElementFile::OpenExisting(device).Close();
  } catch (const IoError& error) {
    GTEST_SKIP() << "no full device at " << device << ": " << error.what();
  }
  view.SetLines(ThreeLines);
  SaveAs(device);
  ASSERT_EQ(view.errors.size(), 1u);
#ifdef _WIN32
  EXPECT_EQ(view.errors[0], "I/O error 112.");
#else
  EXPECT_EQ(view.errors[0], "I/O error 28.");
#endif
  EXPECT_EQ(CurrentFileName, "");
  EXPECT_TRUE(view.statusShown.empty());
}

// The golden file fixes the stored format for good: key 5926, an empty line in the
// middle, Polish letters as Windows-1250 bytes, bytes that wrap when shifted.
const Lines GoldenLines = {
    "Twoje dane tekstowe element pierwszy (...)",
    "",
    "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1",
    "ZA\xAF\xD3\xA3\xC6 G\xCA\x8CL\xA5 JA\x8F\xD1",
    "\x80 \xFF",
    "itd...",
};
const fs::path GoldenFile = fs::path(WELINOR_TEST_DATA_DIR) / "golden_5926.dat";

TEST_F(CommandsTest, SaveWritesTheGoldenFile) {
  view.SetLines(GoldenLines);
  SaveAs(dir.File("golden.dat"));
  ASSERT_TRUE(view.errors.empty());
  EXPECT_EQ(ReadBytes(dir.File("golden.dat")), ReadBytes(GoldenFile));
}

TEST_F(CommandsTest, OpenReadsTheGoldenFile) {
  const std::string copy = dir.File("golden.dat");
  fs::copy_file(GoldenFile, copy);
  Open(copy);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.Lines(), GoldenLines);
}

// Failures reach the user only through RunCommand.

TEST(MessageWithFullStopTest, AddsAFullStopAfterLettersAndDigitsOnly) {
  struct Case {
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"File not found", "File not found."},
      {"I/O error 28", "I/O error 28."},
      {"'x' is not a valid integer value", "'x' is not a valid integer value."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"trailing ", "trailing "},
      {"a,", "a,"},
      {"a-", "a-"},
      {"a/", "a/."},
      {"quoted'", "quoted'"},
      {"B\xB3\xB9", "B\xB3\xB9."},
      {"", ""},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(MessageWithFullStop(message), shown);
}

TEST_F(CommandsTest, RunCommandShowsWhatAViewOperationThrows) {
  view.beforeOperation = [](std::string_view operation) {
    if (operation == "ClearText")
      throw std::runtime_error(
          "Brak pami\xEA"
          "ci");
  };
  RunCommand(view, Nowy1Click);
  EXPECT_EQ(view.errors, Lines{"Brak pami\xEA"
                               "ci."});

  view.beforeOperation = [](std::string_view operation) {
    if (operation == "ShowAbout") throw 42;
  };
  RunCommand(view, Oprogramie1Click);
  EXPECT_EQ(view.errors.back(), "Unknown error.");
}

TEST_F(CommandsTest, RunCommandLetsNothingOutWhenShowingFailsToo) {
  view.beforeOperation = [](std::string_view) { throw std::runtime_error("zepsuty"); };
  RunCommand(view, Zamknij1Click);
  view.beforeOperation = nullptr;
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(CommandsTest, CloseAndAboutCallTheView) {
  const std::string before = view.text;
  RunCommand(view, Oprogramie1Click);
  RunCommand(view, Oprogramie1Click);
  EXPECT_EQ(view.aboutShown, 2);
  EXPECT_EQ(view.closeRequests, 0);
  RunCommand(view, Zamknij1Click);
  EXPECT_EQ(view.closeRequests, 1);
  EXPECT_EQ(view.text, before);
  EXPECT_TRUE(view.errors.empty());
}

}  // namespace
}  // namespace welinor
