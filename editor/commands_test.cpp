#include "editor/commands.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "editor/text_limit.h"
#include "storage/element.h"
#include "storage/element_file.h"
#include "storage/key_cipher.h"
#include "storage/native_file.h"
#include "tests/support/current_file_name.h"
#include "tests/support/fake_editor_view.h"
#include "tests/support/test_support.h"

namespace welinor {
namespace {

namespace fs = std::filesystem;
using test::FakeEditorView;
using test::NamesIn;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

constexpr std::int32_t DefaultKey = 5926;
using Bytes = test::Bytes;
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
  const test::CurrentFileNameReset unbound_;

  void Open(const std::string& path) {
    view.openAnswers.push_back(path);
    RunCommand(view, Otwrz1Click);
  }
  void SaveAs(const std::string& path) {
    view.saveAnswers.push_back(path);
    RunCommand(view, Zapisz1Click);
  }
  void Save() { RunCommand(view, Zapisz1Click); }

  // What the person is left with: the bound file, the status panel, the messages.
  std::string Shown() const {
    std::string shown = CurrentFileName + "|" + view.Status();
    for (const auto& error : view.errors) shown += "|" + error;
    return shown;
  }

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
  BindFile("/bound.dat");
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
    BindFile({});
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
  } catch (const FileFailure& error) {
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
    BindFile({});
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

// Whether Save could have written `stored` under `key`: a line of at most 1024 bytes
// without a line break inside, then zeros to the end of the element.
bool WelinorCouldHaveWritten(const TElement& stored, std::int32_t key) {
  const TElement plain = DecodeElement(stored, key);
  const std::string text = ElementToText(plain);
  return text.size() < ElementSize && text.find("\r\n") == std::string::npos &&
         TextToElement(text) == plain;
}

// The first `count` elements of a file, read without reading the rest of it.
Bytes Head(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(count * ElementSize);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// The count is checked against the editor's own Open over the same file.
TEST(TextAreaFillTest, CountsWhatTheEditorsOpenShows) {
  const std::vector<std::vector<std::string>> files = {
      {},
      {"", "", ""},
      {std::string(1024, 'a'), "b"},
      {std::string(1022, 'a'), ""},
      {std::string(1021, 'a'), "", "b"},
      {std::string(1020, 'a'), "bb"},
      {std::string(500, 'a'), std::string(500, 'b'), std::string(20, 'c'), "d"},
      std::vector<std::string>(400, "x"),
  };
  const test::CurrentFileNameReset unbound;
  TempDir dir;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = dir.File(std::to_string(i) + ".dat");
    WriteBytes(path, Stored(files[i]));
    FakeEditorView view;
    view.openAnswers.push_back(path);
    Otwrz1Click(view);

    TextAreaFill fill;
    for (const auto& text : files[i]) fill.Add(text);
    EXPECT_EQ(fill.Shown(), view.Lines().size()) << "file " << i;
  }
}

// Open then Save leaves every element that Welinor could have written byte for byte,
// and every element not shown as it was. An element shown that holds anything after
// its text comes back as that text and zeros: of the all-zero file, under 5926, every
// one shown.
TEST_F(CommandsTest, OpenThenSaveKeepsEveryElementWelinorCouldHaveWritten) {
  TElement textThenOther = TextToElement("tekst");
  textThenOther[7] = 'x';  // after the zero that ends the text
  TElement allZeroUnderTheKey{};
  const Bytes zero = Stored({""});
  std::copy(zero.begin(), zero.end(), allZeroUnderTheKey.begin());
  const auto stored = [](const TElement& plain) { return EncodeElement(plain, DefaultKey); };
  struct Case {
    const char* name;
    std::vector<TElement> elements;  // stored; empty: the all-zero file of 1 GiB
    std::size_t changed;
    std::size_t bytesChanged;
  };
  const Case cases[] = {
      {"written by Welinor",
       {stored(TextToElement("a")), stored(TextToElement("")), stored(TextToElement("\rb\n"))},
       0,
       0},
      {"something after the text",
       {stored(TextToElement("a")), stored(textThenOther), allZeroUnderTheKey},
       1,
       1},
      {"all zeros", {TElement{}, TElement{}}, 2, 0},
      {"all-zero file of 1 GiB", {}, 39, 38766},
  };
  for (const auto& [name, elements, changed, bytesChanged] : cases) {
    SCOPED_TRACE(name);
    BindFile({});
    view = FakeEditorView();
    const std::string path = dir.File("file.dat");
    const std::uintmax_t size =
        elements.empty() ? std::uintmax_t{1} << 30 : elements.size() * ElementSize;
    WriteBytes(path, {});
    for (std::size_t i = 0; i < elements.size(); ++i) {
      std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(static_cast<std::streamoff>(i * ElementSize));
      out.write(reinterpret_cast<const char*>(elements[i].data()), ElementSize);
    }
    fs::resize_file(path, size);
    const std::size_t looked = std::min<std::size_t>(size / ElementSize, 64);
    const Bytes before = Head(path, looked);

    Open(path);
    const std::size_t shown = view.LineCount();
    Save();
    ASSERT_TRUE(view.errors.empty());
    EXPECT_EQ(fs::file_size(path), size);
    const Bytes after = Head(path, looked);
    std::size_t changedNow = 0;
    std::size_t bytesChangedNow = 0;
    for (std::size_t i = 0; i < looked; ++i) {
      SCOPED_TRACE(i);
      const Bytes old = ElementAt(before, i);
      const Bytes now = ElementAt(after, i);
      TElement oldElement{};
      std::copy(old.begin(), old.end(), oldElement.begin());
      if (i >= shown || WelinorCouldHaveWritten(oldElement, DefaultKey)) {
        EXPECT_EQ(now, old);
      } else {
        EXPECT_EQ(now, Stored({view.Lines()[i]}));
        ++changedNow;
      }
      for (std::size_t b = 0; b < ElementSize; ++b) bytesChangedNow += old[b] != now[b];
    }
    EXPECT_EQ(changedNow, changed);
    if (bytesChanged > 0) {
      EXPECT_EQ(bytesChangedNow, bytesChanged);
    }
  }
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

// A newly chosen file holds just the lines afterwards; one that was there keeps its
// permissions, and nothing else is left in the folder.
TEST_F(CommandsTest, SaveIntoAnExistingChosenFileReplacesItWhole) {
  const std::string path = ElementFileOf("old.dat", FiveLines);
  fs::permissions(path, fs::perms(0640));
  view.SetLines({"one"});
  SaveAs(path);
  EXPECT_EQ(Shown(), path + "|" + path);
  EXPECT_EQ(ReadBytes(path), Stored({"one"}));
  EXPECT_EQ(NamesIn(dir.Path()), Lines{"old.dat"});
#ifndef _WIN32
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
#endif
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
// the Save into the bound file there with the lines before it written.
TEST_F(CommandsTest, SaveIntoTheBoundFileStoppingMidwayKeepsWhatWasWritten) {
  const std::string bound = ElementFileOf("bound.dat", FiveLines);
  Open(bound);
  view.SetLines({"A", "B", "C", "D"});
  const LeakCheck leaks({bound});
  SpoilKeyAfter("GetLine", 2);
  Save();
  EXPECT_EQ(view.errors, Lines{"'zly' is not a valid integer value."});
  EXPECT_EQ(Decoded(ReadBytes(bound)), (Lines{"A", "B", "dwa", "trzy", "cztery"}));
  EXPECT_EQ(CurrentFileName, bound);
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

// Save into the bound file writes only into the file this program last read or
// wrote there: one that another program has replaced, rewritten or made since is
// left as that program made it, Save after Save, until Open or Save-as bind anew.
TEST_F(CommandsTest, SaveIntoTheBoundFileRefusesAFileChangedSinceThisProgramSawIt) {
  const std::string changedMeanwhile =
      "changed by another program meanwhile; left as that program made it, and nothing was "
      "written.";
  const Lines mine = {"moje", "linie"};
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;  // made after Open; none: untouched
    bool missingAtOpen = false;
  };
  const std::vector<Case> cases = {
      {"untouched", {}},
      {"rekeyed: written aside and renamed over it, as welinor-cli rekey does",
       [&](const std::string& path) {
         WriteBytes(path + ".new", Stored(FiveLines, 1234));
         fs::rename(path + ".new", path);
       }},
      {"rewritten in place, the same size",
       [&](const std::string& path) {
         const auto before = fs::last_write_time(path);
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         const Bytes other = Stored({"inny"}, 1234);
         file.write(reinterpret_cast<const char*>(other.data()),
                    static_cast<std::streamsize>(other.size()));
         file.close();
         // Past the file system's clock tick, which two writes in a row may share.
         fs::last_write_time(path, before + std::chrono::seconds(2));
       }},
      {"grown in place",
       [&](const std::string& path) {
         std::ofstream(path, std::ios::app | std::ios::binary) << std::string(ElementSize, 'x');
       }},
#ifndef _WIN32
      {"a link to another file put at its name",
       [&](const std::string& path) {
         fs::copy_file(path, path + ".copy");
         fs::remove(path);
         fs::create_symlink(path + ".copy", path);
       }},
      {"saved meanwhile by a second editor, another process",
       [&](const std::string& path) {
         const std::string second = test::RunInChild([&] {
           test::FakeEditorView other;
           other.openAnswers.push_back(path);
           RunCommand(other, Otwrz1Click);
           other.SetLines({"drugie", "okno", "zapisalo", "tu", "sporo", "linii"});
           RunCommand(other, Zapisz1Click);
           return std::to_string(other.errors.size());
         });
         ASSERT_EQ(second, "0");
       }},
#endif
      {"made after an Open that found no file",
       [&](const std::string& path) { WriteBytes(path, Stored(ThreeLines, 1234)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir folder;
    const std::string path = folder.File("f.dat");
    if (!c.missingAtOpen) WriteBytes(path, Stored(FiveLines));
    view.errors.clear();
    Open(path);
    EXPECT_EQ(view.errors.size(), c.missingAtOpen ? 1u : 0u);
    view.errors.clear();
    if (!c.change) {
      // Each Save sees its own writes, also with fewer lines and more.
      for (const Lines& lines : {mine, Lines{"x"}, FiveLines, ThreeLines}) {
        view.SetLines(lines);
        Save();
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
      }
      EXPECT_EQ(Decoded(ReadBytes(path)), (Lines{"pierwszy", "drugi", "trzeci", "trzy", "cztery"}));
      continue;
    }
    c.change(path);
    const Bytes theirs = ReadBytes(path);
    const LeakCheck leaks({path});
    view.SetLines(mine);
    Save();
    Save();
    EXPECT_EQ(view.errors, Lines(2, changedMeanwhile));
    EXPECT_EQ(ReadBytes(path), theirs);
    EXPECT_EQ(CurrentFileName, path);
    EXPECT_EQ(view.saveDialogs, 0);
    EXPECT_TRUE(leaks.NothingLeftOpen());

    // Opened anew, the file is this program's to save into again.
    view.errors.clear();
    Open(path);
    view.SetLines(mine);
    Save();
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    const Lines now = Decoded(ReadBytes(path));
    EXPECT_EQ(Lines(now.begin(), now.begin() + 2), mine);
  }
}

// A file chosen by Save-as is this program's: Save after it writes there, and a
// change by another program after that is refused like one after Open.
TEST_F(CommandsTest, SaveIntoAFileChosenBySaveAsRefusesAChangeMadeAfterIt) {
  const std::string path = dir.File("chosen.dat");
  view.SetLines(ThreeLines);
  SaveAs(path);
  Save();
  EXPECT_TRUE(view.errors.empty());
  WriteBytes(path + ".new", Stored(FiveLines, 1234));
  fs::rename(path + ".new", path);
  Save();
  EXPECT_EQ(view.errors, Lines{"changed by another program meanwhile; left as that program made "
                               "it, and nothing was written."});
  EXPECT_EQ(ReadBytes(path), Stored(FiveLines, 1234));
}

// Save into the bound file writes a line as its element only where Open showed an
// element or the file had none: a line past what was shown would land on an element
// the person never saw. Counted in elements: one holding CR LF shows as two lines.
TEST_F(CommandsTest, SaveIntoTheBoundFileNeverWritesOverAnElementOpenDidNotShow) {
  Lines hundred;
  for (int i = 1; i <= 100; ++i)
    hundred.push_back("NPC" + std::to_string(i) + ": " + std::string(40, 'x'));
  const Lines withBreak = {"ab\r\ncd", "ef", std::string(1020, 'z')};
  struct Case {
    const char* name;
    Lines elements;
    std::function<void(Lines&)> edit;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a line added below the 21 shown of 100", hundred, [](Lines& l) { l.push_back("typed"); },
       true},
      {"only a shown line edited", hundred, [](Lines& l) { l[3] = "edited"; }, false},
      {"a line deleted", hundred, [](Lines& l) { l.erase(l.begin() + 5); }, false},
      {"a line deleted and two added", hundred,
       [](Lines& l) {
         l.erase(l.begin() + 5);
         l.push_back("one");
         l.push_back("two");
       },
       true},
      {"unchanged, with an element shown as two lines before an unshown one", withBreak,
       [](Lines&) {}, true},
      {"that element's two lines joined", withBreak,
       [](Lines& l) {
         l[0] += l[1];
         l.erase(l.begin() + 1);
       },
       false},
      {"a file shown whole, lines added", FiveLines,
       [](Lines& l) {
         l.insert(l.end(), {"piec", "szesc", "siedem"});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir folder;
    const std::string path = folder.File("f.dat");
    WriteBytes(path, Stored(c.elements));
    const Bytes before = ReadBytes(path);
    view.errors.clear();
    Open(path);
    ASSERT_TRUE(view.errors.empty());
    if (c.elements == hundred) {
      ASSERT_EQ(view.LineCount(), 21u);
    }
    Lines lines = view.Lines();
    c.edit(lines);
    view.SetLines(lines);
    Save();
    if (c.refused) {
      EXPECT_EQ(view.errors, Lines{"holds more elements than the text area shows; saving would "
                                   "overwrite elements that were never shown, so nothing was "
                                   "written."});
      EXPECT_EQ(ReadBytes(path), before);
      continue;
    }
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    Bytes wanted = Stored(lines);
    if (before.size() > wanted.size())
      wanted.insert(wanted.end(), before.begin() + static_cast<std::ptrdiff_t>(wanted.size()),
                    before.end());
    EXPECT_EQ(ReadBytes(path), wanted);
  }

  // What Save-as wrote is all there is: any number of lines after it.
  RunCommand(view, Nowy1Click);
  view.SetLines(ThreeLines);
  SaveAs(dir.File("new.dat"));
  view.SetLines(FiveLines);
  Save();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(ReadBytes(dir.File("new.dat")), Stored(FiveLines));
}

// A file whose elements Open could not all show: a change there leaves the elements
// Save reads again as they were.
const Lines LongThenUnseen = {std::string(300, 'a'), std::string(300, 'b'), std::string(300, 'c'),
                              std::string(300, 'd'), std::string(300, 'e')};

// A file's time of last write, taken and put back as touch -r and SetFileTime do,
// to the system's own unit (std::filesystem under mingw keeps whole seconds only).
class LastWrite {
 public:
  explicit LastWrite(const std::string& path) {
#ifdef _WIN32
    const HANDLE file = Open(path);
    ::GetFileTime(file, nullptr, nullptr, &time_);
    ::CloseHandle(file);
#else
    struct stat info {};
    ::stat(path.c_str(), &info);
    time_ = info.st_mtim;
#endif
  }
  void PutBack(const std::string& path) const {
#ifdef _WIN32
    const HANDLE file = Open(path);
    ::SetFileTime(file, nullptr, nullptr, &time_);
    ::CloseHandle(file);
#else
    const timespec times[2] = {{0, UTIME_OMIT}, time_};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
#endif
  }

 private:
#ifdef _WIN32
  static HANDLE Open(const std::string& path) {
    return ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  FILETIME time_{};
#else
  timespec time_{};
#endif
};

// The last write can be put back by any program (touch -r, SetFileTime); the last
// change cannot, so a rewrite or a file made again at the name is seen all the same.
TEST_F(CommandsTest, SaveIntoTheBoundFileRefusesAChangeWhoseLastWriteWasPutBack) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const Bytes& theirs)> change;
  };
  const std::vector<Case> cases = {
      {"rewritten in place",
       [](const std::string& path, const Bytes& theirs) {
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.write(reinterpret_cast<const char*>(theirs.data()),
                    static_cast<std::streamsize>(theirs.size()));
       }},
      {"removed and made again",
       [](const std::string& path, const Bytes& theirs) {
         fs::remove(path);
         WriteBytes(path, theirs);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("f.dat");
    WriteBytes(path, Stored(LongThenUnseen));
    view.errors.clear();
    Open(path);
    ASSERT_EQ(view.LineCount(), 3u);
    const FileIdentity seen = NativeFile::OpenReadOnly(path).Identity();
    const LastWrite written(path);
    // Past the clock's tick, which two changes in a row may share.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Bytes theirs = Stored(LongThenUnseen);
    const Bytes other = Stored({std::string(300, 'X')}, 1234);
    std::copy(other.begin(), other.end(), theirs.begin() + 4 * ElementSize);
    // Made again, the file may get another number, which alone would tell: the
    // system hands a freed one out again now and then.
    bool same = false;
    for (int attempt = 0; attempt < 50 && !same; ++attempt) {
      c.change(path, theirs);
      written.PutBack(path);
      same = NativeFile::OpenReadOnly(path).Identity() == seen;
    }
    if (!same) {
      std::cout << "not run: " << c.name << ": the system gave the file another number\n";
      continue;
    }
    view.SetLines({"mine"});
    Save();
    EXPECT_EQ(view.errors, Lines{"changed by another program meanwhile; left as that program "
                                 "made it, and nothing was written."});
    EXPECT_EQ(ReadBytes(path), theirs);
  }
}

// Where the file system's times are too coarse to tell this program's Save from a
// same-size rewrite right after it (ext4 with one-second times; any file system
// whose clock ticks between two changes in a row), the elements read again do.
TEST_F(CommandsTest, SaveIntoTheBoundFileRefusesARewriteItsTimesDoNotShow) {
  struct Place {
    std::string name;
    fs::path folder;
    bool seconds;
  };
  std::vector<Place> places;
  std::vector<std::string> notRun;
#ifndef _WIN32
  const std::string backing = dir.File("seconds.img");
  WriteBytes(backing, {});
  fs::resize_file(backing, 8 << 20);
  std::optional<test::LoopDevice> device;
  std::optional<test::Mount> mounted;
  // 128-byte inodes have no room for the parts of a second.
  if (std::system(("mkfs.ext4 -q -F -I 128 " + backing + " >/dev/null 2>&1").c_str()) != 0) {
    notRun.push_back("ext4 with one-second times: mkfs.ext4 failed or is not there");
  } else if (device.emplace(backing); !device->Ready()) {
    notRun.push_back("ext4 with one-second times: " + device->Reason());
  } else if (mounted.emplace(device->Path(), dir.Path() / "seconds", "ext4", "");
             !mounted->Mounted()) {
    notRun.push_back("ext4 with one-second times: " + mounted->Reason());
  } else {
    places.push_back({"ext4 with one-second times", dir.Path() / "seconds", true});
  }
#else
  notRun.push_back("ext4 with one-second times: no loop devices under wine");
#endif
  places.push_back({"the temporary folder", dir.Path(), false});

  int ran = 0;
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    const std::string path = (place.folder / "f.dat").string();
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
      WriteBytes(path, Stored(FiveLines));
      view.errors.clear();
      Open(path);
      view.SetLines({"moje", "linie"});
      if (place.seconds) {
        // Early in a second, so that both changes fall into it.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::this_thread::sleep_for(std::chrono::seconds(1) - now % std::chrono::seconds(1) +
                                    std::chrono::milliseconds(20));
      }
      Save();
      ASSERT_TRUE(view.errors.empty()) << view.errors.front();
      const FileStamp saved = NativeFile::OpenReadOnly(path).Stamp();
      const Bytes other = Stored({"inne"}, 1234);
      {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(ElementSize));
        file.write(reinterpret_cast<const char*>(other.data()),
                   static_cast<std::streamsize>(other.size()));
      }
      if (!(NativeFile::OpenReadOnly(path).Stamp() == saved)) continue;  // the times tell
      shown = true;
      ++ran;
      const Bytes theirs = ReadBytes(path);
      view.SetLines({"jeszcze", "raz"});
      Save();
      EXPECT_EQ(view.errors, Lines{"changed by another program meanwhile; left as that program "
                                   "made it, and nothing was written."});
      EXPECT_EQ(ReadBytes(path), theirs);
    }
    if (!shown) notRun.push_back(place.name + ": its times told every rewrite apart");
  }
  std::string reasons;
  for (const std::string& reason : notRun) {
    std::cout << "not run: " << reason << '\n';
    reasons += reason + "; ";
  }
  if (ran == 0) GTEST_SKIP() << reasons;
}

// Windows refuses a write into a range another program has locked, which would
// leave the file written in part: Save takes the whole file's lock first, and
// refuses at once, nothing written, where another holds any part of it.
TEST_F(CommandsTest, SaveIntoTheBoundFileRefusesAFileAnotherProgramHoldsALockOn) {
  const std::string path = ElementFileOf("locked.dat", FiveLines);
  Open(path);
  const Bytes before = ReadBytes(path);
  view.SetLines({"moje", "linie"});
  {
    const test::RangeLock theirs(path, 3 * ElementSize, ElementSize);
    if (!theirs.Held()) GTEST_SKIP() << "the system gave no lock on a range";
    Save();
    EXPECT_EQ(view.errors, Lines{"another program holds a lock on it; left as it is, and nothing "
                                 "was written."});
    EXPECT_EQ(ReadBytes(path), before);
  }
  view.errors.clear();
  Save();
  EXPECT_TRUE(view.errors.empty()) << view.errors.front();
  EXPECT_EQ(Decoded(ReadBytes(path)), (Lines{"moje", "linie", "dwa", "trzy", "cztery"}));
}

TEST_F(CommandsTest, SaveIntoTheBoundFileCutShortByTheFileSizeLimit) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to make a short write real";
#else
  const std::string bound = ElementFileOf("bound.dat", {"stary"});
  Open(bound);
  view.SetLines({"A", "B", "C", "D"});
  const LeakCheck leaks({bound});
  {
    const FileSizeLimit limit(2 * ElementSize + 10);
    Save();
  }
  EXPECT_EQ(view.errors, Lines{"Disk full."});
  const Bytes written = ReadBytes(bound);
  ASSERT_EQ(written.size(), 2 * ElementSize + 10);
  EXPECT_EQ(Decoded(written), (Lines{"A", "B"}));
  EXPECT_TRUE(leaks.NothingLeftOpen());
#endif
}

// A Save into a newly chosen file that fails on the way leaves a file that was
// there as it was, with its permissions, makes no new one, leaves nothing else in
// the folder and binds nothing; the message is the failure's own.
TEST_F(CommandsTest, SaveIntoAChosenFileThatFailsLeavesEverythingAsItWas) {
  struct Case {
    const char* name;
    std::string message;
    bool smallFileSystem = false;  // the folder is a file system that is full
    std::size_t fileSizeLimit = 0;
    bool unprivileged = false;  // run by a user who may not write the folder
    bool spoilKey = false;      // the key turns invalid after two lines
    bool missingFolder = false;
  };
  const Case cases[] = {
      {"full file system", "I/O error 28.", true},
      {"file size limit", "Disk full.", false, ElementSize + 10},
      {"folder the user may not write", "File access denied.", false, 0, true},
      {"key turning invalid midway", "'zly' is not a valid integer value.", false, 0, false, true},
      {"missing folder", "Invalid filename.", false, 0, false, false, true},
  };
  const Bytes old = Stored(FiveLines);
  int number = 0;
  for (const Case& c : cases) {
    for (const bool exists : {true, false}) {
      if (exists && c.missingFolder) continue;
      SCOPED_TRACE(std::string(c.name) + (exists ? ", over an existing file" : ", new file"));
      const fs::path folder = dir.Path() / std::to_string(number++);
      fs::create_directory(folder);
#ifdef _WIN32
      if (c.smallFileSystem || c.fileSizeLimit > 0 || c.unprivileged) {
        std::cout << "not run: " << c.name
                  << " (Windows has no file system to mount, no file size limit and no "
                     "folder a user may not write into)\n";
        continue;
      }
#else
      std::optional<test::Mount> small;
      if (c.smallFileSystem) {
        small.emplace("welinor", folder, "tmpfs", "size=64k");
        if (!small->Mounted()) {
          std::cout << "not run: " << c.name << " (" << small->Reason() << ")\n";
          continue;
        }
      }
#endif
      const fs::path target =
          c.missingFolder ? folder / "missing" / "target.dat" : folder / "target.dat";
      fs::perms mode = fs::perms::none;
      if (exists) {
        WriteBytes(target, old);
        fs::permissions(target, c.unprivileged ? fs::perms(0666) : fs::perms(0640));
        mode = fs::status(target).permissions();  // Windows keeps only the read-only bit
      }
#ifndef _WIN32
      if (c.smallFileSystem) test::FillUp(folder);
      if (c.unprivileged) {
        fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(folder, fs::perms(0555));
      }
#endif
      const Lines namesBefore = NamesIn(folder);

      BindFile({});
      view = FakeEditorView();
      view.SetLines({"A", "B", "C", "D"});
      if (c.spoilKey) SpoilKeyAfter("GetLine", 2);
      const auto save = [&] {
        const LeakCheck leaks({target.string()});
        SaveAs(target.string());
        return Shown() + (leaks.NothingLeftOpen() ? "" : "|a file left open");
      };
#ifdef _WIN32
      const std::string shown = save();
#else
      // In a child, so that the limit and the lost privileges stay there.
      const std::string shown = test::RunInChild([&] {
        if (c.fileSizeLimit > 0) {
          std::signal(SIGXFSZ, SIG_IGN);
          const rlimit limit{c.fileSizeLimit, c.fileSizeLimit};
          if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
        }
        if (c.unprivileged && !test::DropToNobody()) return std::string("cannot drop root");
        return save();
      });
#endif
      EXPECT_EQ(shown, "||" + c.message);
      if (exists) {
        EXPECT_EQ(ReadBytes(target), old);
        EXPECT_EQ(fs::status(target).permissions(), mode);
      } else {
        EXPECT_FALSE(fs::exists(target));
      }
      EXPECT_EQ(NamesIn(c.missingFolder ? folder : target.parent_path()), namesBefore);
    }
  }
}

TEST_F(CommandsTest, SaveOntoAFullDisk) {
  const std::string device = test::FullDevicePath();
#ifndef _WIN32
  try {
    ElementFile::OpenExisting(device).Close();
  } catch (const IoError& error) {
    GTEST_SKIP() << "no full device at " << device << ": " << error.what();
  }
#endif
  view.SetLines(ThreeLines);
  SaveAs(device);
  ASSERT_EQ(view.errors.size(), 1u);
#ifdef _WIN32
  // Windows refuses every device before writing (SaveToADeviceNameFailsAndWritesNothing).
  EXPECT_EQ(view.errors[0], "not a regular file, so it cannot be replaced.");
#else
  EXPECT_EQ(view.errors[0], "I/O error 28.");
  // A device is written where it is: no file is renamed over it.
  EXPECT_TRUE(fs::is_character_file(device));
#endif
  EXPECT_EQ(CurrentFileName, "");
  EXPECT_TRUE(view.statusShown.empty());
}

#ifdef _WIN32
// A name Windows gives to a device, one it would change (kropka. would be kropka),
// and one with a character it keeps out of names: neither Save-as, Open nor a Save
// into such a bound name writes anything anywhere, and the message says why.
TEST_F(CommandsTest, SaveToADeviceNameFailsAndWritesNothing) {
  const std::string saving = ", so nothing can be saved under this name.";
  const std::string opening = ", so it cannot be opened.";
  const struct {
    std::string name;
    std::string why;  // what the message says before what could not be done
  } cases[] = {
      {"COM1.dat", "COM1.dat names the device COM1, not a file"},
      {"NUL.dat", "NUL.dat names the device NUL, not a file"},
      {"CON", "CON is a device, not a file"},
      {"lpt1", "lpt1 is a device, not a file"},
      {"aux .dat", "aux .dat names the device AUX, not a file"},
      {"kropka.", "'kropka.' ends in a dot, which Windows drops from names"},
      {"spacja.dat ", "'spacja.dat ' ends in a space, which Windows drops from names"},
      {"kropka.dat.", "'kropka.dat.' ends in a dot, which Windows drops from names"},
      {"dane.\\plik.dat", "'dane.' ends in a dot, which Windows drops from names"},
      {"dane \\plik.dat", "'dane ' ends in a space, which Windows drops from names"},
      // The message names the part in the code page the view shows, as Windows-1250.
      {"\xC5\xBC\xC3\xB3\xC5\x82w.",
       "'\xBF\xF3\xB3w.' ends in a dot, which Windows drops from names"},
      {"a\"b.dat", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = test::Utf8Path(dir.Path() / test::PathFromUtf8(c.name));
    // A character Windows keeps out of names gives its own code, whatever was asked.
    const std::string saveMessage = c.why.empty() ? "I/O error 123." : c.why + saving;
    const std::string openMessage = c.why.empty() ? "I/O error 123." : c.why + opening;
    view.errors.clear();
    Nowy1Click(view);
    view.SetLines(ThreeLines);
    SaveAs(path);
    EXPECT_EQ(Shown(), "||" + saveMessage);

    view.errors.clear();
    Open(path);
    EXPECT_EQ(Shown(), path + "|" + path + "|" + openMessage);
    view.errors.clear();
    view.SetLines(ThreeLines);
    Save();
    EXPECT_EQ(Shown(), path + "|" + path + "|" + openMessage);
  }
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{});
}
#endif

// Save succeeds only once the storage holds the data. A block device kept in a file
// on a full file system takes the writes into memory and fails only when they go to
// storage: Save into it as the bound file, and into a new file on a file system
// kept there, must report that, and the Save-as must leave the old file as it was.
TEST_F(CommandsTest, SaveReportsWhatTheStorageCouldNotKeep) {
#ifdef _WIN32
  GTEST_SKIP() << "no loop devices under wine";
#else
  const fs::path outer = dir.Path() / "outer";
  const test::Mount small("welinor", outer, "tmpfs", "size=4m");
  if (!small.Mounted()) GTEST_SKIP() << small.Reason();
  // Two devices: one written as it is, one holding a file system (a device with a
  // file system mounted on it takes no writes of its own).
  const std::string raw = (outer / "raw").string();
  const std::string formatted = (outer / "formatted").string();
  for (const std::string& backing : {raw, formatted}) {
    WriteBytes(backing, {});
    fs::resize_file(backing, 16 << 20);
  }
  // Made while there is still room for the file system's own blocks.
  const bool haveFileSystem =
      std::system(("mkfs.ext4 -q -F " + formatted + " >/dev/null 2>&1").c_str()) == 0;
  const test::LoopDevice device(raw);
  if (!device.Ready()) GTEST_SKIP() << device.Reason();
  const test::LoopDevice withFileSystem(formatted);
  const fs::path inner = dir.Path() / "inner";
  std::optional<test::Mount> mounted;
  const std::string oldFile = (inner / "old.dat").string();
  if (haveFileSystem && withFileSystem.Ready()) {
    mounted.emplace(withFileSystem.Path(), inner, "ext4", "errors=continue");
    if (mounted->Mounted()) {
      WriteBytes(oldFile, Stored(FiveLines));
      ::sync();
    }
  }
  test::FillUp(outer);

  // Into the bound file, written in place: the device itself.
  BindFile(device.Path());
  view.SetLines(ThreeLines);
  Save();
  EXPECT_EQ(view.errors, Lines{"I/O error 5."});

  if (!mounted || !mounted->Mounted()) {
    std::cout << "not run: Save into a new file, "
              << (!haveFileSystem ? std::string("mkfs.ext4 is not there")
                  : !withFileSystem.Ready() ? withFileSystem.Reason()
                                            : mounted->Reason())
              << '\n';
    return;
  }
  // The code is the system's: 28 when the data's blocks fail, 5 when the journal's
  // fail first; the file system then turns read-only and refuses the rest.
  const std::set<std::string> failures = {"I/O error 28.", "I/O error 5.", "File access denied."};
  for (const std::string& target : {oldFile, (inner / "new.dat").string()}) {
    SCOPED_TRACE(target);
    RunCommand(view, Nowy1Click);
    view.errors.clear();
    view.SetLines(ThreeLines);
    SaveAs(target);
    EXPECT_EQ(CurrentFileName, "");
    EXPECT_EQ(view.Status(), "");
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_TRUE(failures.count(view.errors[0])) << view.errors[0];
  }
  EXPECT_EQ(ReadBytes(oldFile), Stored(FiveLines));
  // Once its journal has failed the file system refuses every change, the removal of
  // the temporary file too; otherwise none may be left.
  const fs::path probe = inner / "probe";
  if (std::ofstream(probe).is_open()) {
    fs::remove(probe);
    EXPECT_EQ(NamesIn(inner), (Lines{"lost+found", "old.dat"}));
  }
#endif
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
