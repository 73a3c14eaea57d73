// Cases that only Windows can show: share modes, UTF-16 names and the names the
// system refuses.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "storage/element.h"
#include "storage/element_file.h"
#include "storage/io_error.h"
#include "storage/native_file.h"
#include "storage/replacement_file.h"
#include "tests/support/test_support.h"

namespace welinor {
namespace {

namespace fs = std::filesystem;
using test::FileHeldOpen;
using test::TempDir;

// The element file takes UTF-8; std::filesystem on Windows would use the ANSI code page.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Another program's handle on the file, opened with the share mode it chooses.
class OtherProgram {
 public:
  OtherProgram(const fs::path& path, DWORD share, DWORD access = GENERIC_READ | GENERIC_WRITE)
      : handle_(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  ~OtherProgram() {
    if (IsOpen()) ::CloseHandle(handle_);
  }

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

  TElement ReadAt(std::uint64_t index) {
    TElement element{};
    OVERLAPPED at = At(index);
    DWORD count = 0;
    if (!::ReadFile(handle_, element.data(), ElementSize, &count, &at) || count != ElementSize)
      throw std::runtime_error("other program's read failed");
    return element;
  }

  void WriteAt(std::uint64_t index, const TElement& element) {
    OVERLAPPED at = At(index);
    DWORD count = 0;
    if (!::WriteFile(handle_, element.data(), ElementSize, &count, &at) || count != ElementSize)
      throw std::runtime_error("other program's write failed");
  }

 private:
  static OVERLAPPED At(std::uint64_t index) {
    OVERLAPPED at{};
    const std::uint64_t offset = index * ElementSize;
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }

  HANDLE handle_;
};

// The code of the failure, -1 for a refused replacement, 0 for none; what it says
// goes to `message`, where given.
int CodeOf(const std::function<void()>& operation, std::string* message = nullptr) {
  try {
    operation();
  } catch (const IoError& error) {
    if (message != nullptr) *message = error.what();
    return error.Code();
  } catch (const ReplacementRefused&) {
    return -1;
  }
  return 0;
}

void OpenAndClose(const std::string& path) { ElementFile::OpenExisting(path).Close(); }
void CreateAndClose(const std::string& path) { ElementFile::Create(path).Close(); }

class WindowsFileTest : public testing::Test {
 protected:
  fs::path PathOf(const char8_t* name) const { return dir_.Path() / fs::path(name); }

  TempDir dir_;
};

TEST_F(WindowsFileTest, HandlesOpenTogetherSeeEachOthersWrites) {
  const fs::path path = PathOf(u8"shared.dat");
  ElementFile ours = ElementFile::Create(Utf8(path));
  ours.Write(TextToElement("first"));

  ElementFile second = ElementFile::OpenExisting(Utf8(path));
  EXPECT_EQ(second.ElementCount(), 1u);
  EXPECT_EQ(ElementToText(second.Read()), "first");
  second.Write(TextToElement("from the second handle"));

  OtherProgram other(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(other.IsOpen()) << "error " << ::GetLastError();
  EXPECT_EQ(ElementToText(other.ReadAt(1)), "from the second handle");
  other.WriteAt(2, TextToElement("from another program"));

  EXPECT_EQ(ours.ElementCount(), 3u);
  ours.Seek(1);
  EXPECT_EQ(ElementToText(ours.Read()), "from the second handle");
  EXPECT_EQ(ElementToText(ours.Read()), "from another program");
  EXPECT_TRUE(ours.AtEnd());
  second.Close();
  ours.Close();
}

TEST_F(WindowsFileTest, RefusedCreateLeavesTheHeldFileAlone) {
  const fs::path path = PathOf(u8"kept.dat");
  const test::Bytes contents(3 * ElementSize, 0x5A);
  test::WriteBytes(path, contents);
  {
    OtherProgram other(path, FILE_SHARE_READ);
    ASSERT_TRUE(other.IsOpen()) << "error " << ::GetLastError();
    try {
      ElementFile::Create(Utf8(path));
      FAIL() << "Create succeeded on a file held without write sharing";
    } catch (const IoError& error) {
      EXPECT_EQ(error.Code(), ERROR_SHARING_VIOLATION);
      EXPECT_STREQ(error.what(), "another program has it open and does not share it");
    }
  }
  EXPECT_EQ(test::ReadBytes(path), contents);
}

TEST_F(WindowsFileTest, PolishNamesReachTheDiskAsUnicode) {
  const fs::path folder = PathOf(u8"Żółte ścieżki");
  fs::create_directory(folder);
  const fs::path path = folder / fs::path(u8"zażółć gęślą jaźń.dat");

  ElementFile created = ElementFile::Create(Utf8(path));
  created.Write(TextToElement("treść"));
  created.Close();

  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].wstring(),
            L"za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144.dat");

  ElementFile opened = ElementFile::OpenExisting(Utf8(path));
  EXPECT_EQ(ElementToText(opened.Read()), "treść");
  EXPECT_TRUE(opened.AtEnd());
  opened.Close();
}

TEST_F(WindowsFileTest, NamesTheSystemRefusesGiveItsOwnCode) {
  struct Case {
    std::string name;
    int code;
  };
  const std::vector<Case> cases = {
      {"a<b.dat", ERROR_INVALID_NAME},
      {"a>b.dat", ERROR_INVALID_NAME},
      {"a|b.dat", ERROR_INVALID_NAME},
      {"a?b.dat", ERROR_INVALID_NAME},
      {"a*b.dat", ERROR_INVALID_NAME},
      {"a\"b.dat", ERROR_INVALID_NAME},
      {std::string("a.dat\0b", 7), ERROR_INVALID_NAME},
      {"\xff\xfe.dat", ERROR_NO_UNICODE_TRANSLATION},
  };
  for (const Case& c : cases) {
    const std::string path = Utf8(dir_.Path()) + "\\" + c.name;
    SCOPED_TRACE(path);
    for (auto* operation : {OpenAndClose, CreateAndClose}) {
      try {
        operation(path);
        ADD_FAILURE() << "the name was accepted";
      } catch (const IoError& error) {
        EXPECT_EQ(error.Code(), c.code);
        EXPECT_EQ(error.what(), "I/O error " + std::to_string(c.code));
      }
    }
  }
  EXPECT_TRUE(fs::is_empty(dir_.Path())) << "a refused name left a file behind";
}

// Handles cannot be counted under wine, but a handle left open keeps out an
// opener that shares nothing.
TEST_F(WindowsFileTest, HandleIsReleasedOnEveryWayOut) {
  const fs::path first = PathOf(u8"first.dat");
  const fs::path second = PathOf(u8"second.dat");
  {
    ElementFile file = ElementFile::Create(Utf8(first));
    file.Write(TextToElement("one"));
    EXPECT_TRUE(FileHeldOpen(first));
  }
  EXPECT_FALSE(FileHeldOpen(first));

  {  // a command that stops on an error
    ElementFile file = ElementFile::OpenExisting(Utf8(first));
    file.Seek(5);
    EXPECT_THROW(file.Read(), IoError);
  }
  EXPECT_FALSE(FileHeldOpen(first));

  {
    ElementFile file = ElementFile::OpenExisting(Utf8(first));
    file.Close();
    EXPECT_FALSE(FileHeldOpen(first));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
  }

  ElementFile::Create(Utf8(second)).Close();
  {
    ElementFile file = ElementFile::OpenExisting(Utf8(first));
    file = ElementFile::OpenExisting(Utf8(second));
    EXPECT_FALSE(FileHeldOpen(first));
    EXPECT_TRUE(FileHeldOpen(second));
    ElementFile moved = std::move(file);
    EXPECT_TRUE(FileHeldOpen(second));
  }
  EXPECT_FALSE(FileHeldOpen(second));
}

// Wine shows the Linux root as drive Z:, and with it /dev/full, whose ENOSPC it
// reports as ERROR_DISK_FULL: a real full disk with Windows' own code.
TEST(WindowsDiskFull, WriteKeepsTheSystemsCode) {
  GTEST_SKIP() << "devices are refused before anything is written to them, Z:\\dev\\full too "
                  "(ElementFileWindowsNames.DevicesAreRefusedAndNothingIsWritten)";
  std::optional<ElementFile> file;
  try {
    file.emplace(ElementFile::OpenExisting("Z:\\dev\\full"));
  } catch (const IoError& error) {
    GTEST_SKIP() << "no full device to write to (Z:\\dev\\full exists only under wine): "
                 << error.what();
  }
  try {
    file->Write(TextToElement("x"));
    FAIL() << "a write to a full device succeeded";
  } catch (const IoError& error) {
    EXPECT_EQ(error.Code(), ERROR_DISK_FULL);
    EXPECT_STREQ(error.what(), "I/O error 112");
  }
}

// A positioned read at the end fails on Windows rather than returning nothing.
TEST_F(WindowsFileTest, ReadsAtAndPastTheEndAreShort) {
  const fs::path path = PathOf(u8"partial.dat");
  test::WriteBytes(path, test::Bytes(2 * ElementSize + 1, 0x41));
  ElementFile file = ElementFile::OpenExisting(Utf8(path));
  for (std::uint64_t index : {2u, 3u, 1000u}) {
    SCOPED_TRACE(index);
    file.Seek(index);
    try {
      file.Read();
      ADD_FAILURE() << "read past the last whole element succeeded";
    } catch (const IoError& error) {
      EXPECT_EQ(error.Code(), IoErrorReadBeyondEnd);
    }
  }
  file.Close();
}

// The new file takes the old one's attributes.
TEST_F(WindowsFileTest, ReplacementKeepsTheTargetsAttributes) {
  const fs::path path = PathOf(u8"ukryty.dat");
  test::WriteBytes(path, test::Bytes(2 * ElementSize, 0x41));
  if (!::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN) ||
      !(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN))
    GTEST_SKIP() << "the hidden attribute does not stick here";
  ElementFile file = ElementFile::CreateReplacing(Utf8(path));
  file.Write(TextToElement("nowy"));
  file.Commit();
  EXPECT_TRUE(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(test::ReadBytes(path).size(), ElementSize);
  EXPECT_EQ(test::NamesIn(dir_.Path()).size(), 1u);
}

// The new file's own name goes with its handle: while it is written it has one and
// no other program may open it; once in place the target's is its only name, and
// one dropped unfinished leaves nothing, as a process ended at any point would.
TEST_F(WindowsFileTest, TheNewFilesOwnNameGoesWithItsHandle) {
  const fs::path path = PathOf(u8"cel.dat");
  for (const bool commit : {true, false}) {
    test::WriteBytes(path, test::Bytes(ElementSize, 0x41));
    {
      ElementFile file = ElementFile::CreateReplacing(Utf8(path));
      file.Write(TextToElement("nowy"));
      const auto names = test::NamesIn(dir_.Path());
      ASSERT_EQ(names.size(), 2u);
      const fs::path temporary =
          dir_.Path() / fs::path(names[0] == "cel.dat" ? names[1] : names[0]);
      EXPECT_FALSE(OtherProgram(temporary, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                GENERIC_READ)
                       .IsOpen());
      if (commit) file.Commit();
    }
    EXPECT_EQ(test::NamesIn(dir_.Path()), std::vector<std::string>{"cel.dat"}) << commit;
    EXPECT_EQ(test::ReadBytes(path)[0] == 0x41, !commit) << commit;
    const HANDLE target =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(target, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(::GetFileInformationByHandle(target, &info));
    ::CloseHandle(target);
    EXPECT_EQ(info.nNumberOfLinks, 1u) << commit;
  }
}

// A turn taken before Commit is kept until then: a replacement of the file on
// another thread, as another run's would be, is refused meanwhile, and has its turn
// once the first is done or gone; the first never waits for its own turn.
TEST_F(WindowsFileTest, ATurnTakenBeforeCommitIsKeptUntilThen) {
  const fs::path path = PathOf(u8"tura.dat");
  const std::string name = Utf8(path);
  test::WriteBytes(path, {1});
  const auto prepared = [&](ReplacementFile& replacement, std::uint8_t byte) {
    replacement.WaitForTurn(std::chrono::milliseconds::zero());
    const std::uint8_t bytes[] = {byte};
    replacement.File().Write(bytes);
  };
  const auto otherRun = [&](std::uint8_t byte) {
    std::string result = "no failure";
    std::thread([&] {
      try {
        ReplacementFile other(name);
        prepared(other, byte);
        other.Commit();
      } catch (const std::exception& error) {
        result = error.what();
      }
    }).join();
    return result;
  };
  {
    ReplacementFile first(name);
    prepared(first, 2);
    first.TakeTurn();
    EXPECT_EQ(otherRun(3), HeldByAnother);
    first.TakeTurn();
    first.Commit();
  }
  EXPECT_EQ(test::ReadBytes(path), test::Bytes{2});
  EXPECT_EQ(otherRun(4), "no failure");
  EXPECT_EQ(test::ReadBytes(path), test::Bytes{4});
  {
    ReplacementFile dropped(name);
    dropped.TakeTurn();
  }
  EXPECT_EQ(otherRun(5), "no failure");
  EXPECT_EQ(test::ReadBytes(path), test::Bytes{5});
  EXPECT_EQ(test::NamesIn(dir_.Path()), std::vector<std::string>{"tura.dat"});
}

// Both programs open a file in one way, decided in one place, so that another
// program's share mode lets both in or neither: the editor's Open and Save and the
// command line's reading for update, and the editor's Save as and the command
// line's replacing. Neither shares deletion: a program that is renaming or
// removing the file keeps both out, and while either holds the file it is not
// renamed or removed under it. A file another program holds open is not renamed
// over even where it shares deletion (wine, and Windows before its POSIX renames);
// refused, the target stays whole and no temporary file is left. Either way the
// message says that another program has the file open.
TEST_F(WindowsFileTest, AnotherProgramsShareModeDecidesTheSameForBothPrograms) {
  constexpr DWORD ReadWrite = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD All = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  struct Row {
    const char* other;
    DWORD access;
    DWORD share;
    int open;     // editor's Open and New, command line's update
    int replace;  // editor's Save as, command line's replacing
  };
  const Row rows[] = {
      {"shares nothing", ReadWrite, 0, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
      {"shares reading", ReadWrite, FILE_SHARE_READ, ERROR_SHARING_VIOLATION,
       ERROR_SHARING_VIOLATION},
      {"shares writing", ReadWrite, FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION,
       ERROR_SHARING_VIOLATION},
      {"shares reading and writing", ReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
       ERROR_ACCESS_DENIED},
      {"shares everything", ReadWrite, All, 0, ERROR_ACCESS_DENIED},
      {"reads, shares everything", GENERIC_READ, All, 0, ERROR_ACCESS_DENIED},
      {"is renaming or removing it", DELETE, All, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
  };
  const fs::path path = PathOf(u8"shared.dat");
  const std::string name = Utf8(path);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("another program that ") + row.other);
    // Each on a file of its own, held by the other program from before to after.
    const auto under = [&](const std::function<void()>& operation) {
      const test::Bytes old(2 * ElementSize, 0x41);
      fs::remove(path);
      test::WriteBytes(path, old);
      int result = 0;
      {
        OtherProgram other(path, row.share, row.access);
        EXPECT_TRUE(other.IsOpen()) << "error " << ::GetLastError();
        std::string message;
        result = CodeOf(operation, &message);
        if (result == ERROR_SHARING_VIOLATION) {
          EXPECT_EQ(message, "another program has it open and does not share it");
        } else if (result == ERROR_ACCESS_DENIED) {
          EXPECT_EQ(message,
                    "another program has it open, so it cannot be replaced; left as it is, and "
                    "nothing was written");
        }
      }
      if (result != 0) {
        EXPECT_EQ(test::ReadBytes(path), old);
      }
      EXPECT_EQ(test::NamesIn(dir_.Path()).size(), 1u) << "a temporary file was left";
      return result;
    };
    const int editorOpen = under([&] { ElementFile::OpenExisting(name).Close(); });
    const int editorNew = under([&] { ElementFile::Create(name).Close(); });
    const int cliOpen = under([&] { NativeFile::OpenReadWrite(name).Close(); });
    const int editorSaveAs = under([&] {
      ElementFile file = ElementFile::CreateReplacing(name);
      file.Write(TextToElement("nowy"));
      file.Commit();
    });
    const int cliReplace = under([&] {
      ReplacementFile replacement(name);
      const std::uint8_t bytes[] = {1};
      replacement.File().Write(bytes);
      replacement.Commit();
    });
    EXPECT_EQ(editorOpen, row.open);
    EXPECT_EQ(editorNew, row.open);
    EXPECT_EQ(cliOpen, row.open);
    EXPECT_EQ(editorSaveAs, row.replace);
    EXPECT_EQ(cliReplace, row.replace);
  }
}

}  // namespace
}  // namespace welinor
