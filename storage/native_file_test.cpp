#include "storage/native_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "storage/io_error.h"
#include "storage/replacement_file.h"
#include "tests/support/native_file_fixture.h"
#include "tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace welinor {
namespace {

namespace fs = std::filesystem;
using welinor::test::Bytes;
using welinor::test::ReadBytes;
using welinor::test::WriteBytes;

using welinor::test::FailureOf;
using welinor::test::NativeFileTest;

TEST_F(NativeFileTest, OpeningGivesTheEditorsMessage) {
  const std::string missing = dir.File("missing.dat");
  const std::string noFolder = dir.File("no/such.dat");
  EXPECT_EQ(FailureOf([&] { NativeFile::OpenReadOnly(missing); }), "File not found.");
  EXPECT_EQ(FailureOf([&] { NativeFile::OpenReadWrite(missing); }), "File not found.");
  EXPECT_EQ(FailureOf([&] { NativeFile::OpenReadOnly(noFolder); }), "Invalid filename.");
}

// Beside its message, which stays as the editor shows it, a failure names the file:
// as it was opened, closed since or not, the target of a replacement, or a stream.
TEST_F(NativeFileTest, AFailureNamesTheFileItIsAbout) {
  const auto pathOf = [](const std::function<void()>& work) -> std::string {
    try {
      work();
    } catch (const IoError& error) {
      return error.Path();
    } catch (const ReplacementRefused& error) {
      return error.Path();
    }
    return "no failure";
  };
  const std::string missing = dir.File("missing.dat");
  EXPECT_EQ(pathOf([&] { NativeFile::OpenReadOnly(missing); }), missing);
  EXPECT_EQ(
      pathOf([&] { ReplacementFile replacement(missing, ReplacementFile::Target::MustExist); }),
      missing);
  const std::string folder = dir.File("folder");
  fs::create_directory(folder);
  EXPECT_EQ(pathOf([&] { ReplacementFile replacement(folder); }), folder);

  const std::string path = dir.File("a.dat");
  WriteBytes(path, {1});
  NativeFile file = NativeFile::OpenReadOnly(path);
  std::uint8_t byte = 2;
  EXPECT_EQ(pathOf([&] { file.Write({&byte, 1}); }), path);
  file.Close();
  EXPECT_EQ(pathOf([&] { file.Read({&byte, 1}); }), path);
  ReplacementFile replacement(path);
  WriteBytes(path, {3, 4});
  EXPECT_EQ(pathOf([&] { replacement.Commit(); }), path);

  EXPECT_EQ(NativeFile::StandardInput().Name(), "standard input");
  EXPECT_EQ(NativeFile::StandardOutput().Name(), "standard output");
  EXPECT_EQ(NativeFile::StandardError().Name(), "standard error");
}

TEST_F(NativeFileTest, ReadsAndWritesInOrder) {
  const std::string path = dir.File("a.bin");
  WriteBytes(path, {1, 2, 3, 4, 5});
  NativeFile file = NativeFile::OpenReadWrite(path);
  std::uint8_t buffer[3];
  EXPECT_EQ(file.Read(buffer), 3u);
  const std::uint8_t more[] = {9, 9};
  file.Write(more);
  file.Sync();
  file.Close();
  file.Close();  // a second close does nothing
  EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3, 9, 9}));
}

// The stamp sees a change of status that the identity leaves out; a replacement
// leaves the new file's as it stands at the name, its own rename and mode made.
TEST_F(NativeFileTest, AStampSeesAChangeOfStatusAndAReplacementLeavesItsOwn) {
  const std::string path = dir.File("f.dat");
  WriteBytes(path, Bytes(10, 1));
  {
    ReplacementFile replacement(path);
    ASSERT_TRUE(replacement.File().WriteAll(Bytes(20, 2)));
    replacement.Commit();
    EXPECT_EQ(replacement.Placed(), NativeFile::OpenReadOnly(path).Stamp());
  }
  const FileStamp before = NativeFile::OpenReadOnly(path).Stamp();
  // Past the clock's tick, which two changes in a row may share.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
  const FileStamp after = NativeFile::OpenReadOnly(path).Stamp();
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(after.identity, before.identity);
  EXPECT_NE(after.changed, before.changed);
}

// The whole file's lock is had only while no other open of the file holds a part.
TEST_F(NativeFileTest, TheWholeFilesLockIsRefusedWhileAnotherHoldsAnyPart) {
  const std::string path = dir.File("f.dat");
  WriteBytes(path, Bytes(3000, 1));
  NativeFile file = NativeFile::OpenReadWrite(path);
  {
    const test::RangeLock theirs(path, 2000, 10);
    ASSERT_TRUE(theirs.Held());
    EXPECT_FALSE(file.LockWhole());
  }
  EXPECT_TRUE(file.LockWhole());
  EXPECT_FALSE(test::RangeLock(path, 0, 1).Held());
  file.Close();
  EXPECT_TRUE(test::RangeLock(path, 0, 1).Held());
}

#ifndef _WIN32

TEST_F(NativeFileTest, RunningOutOfDescriptorsIsReported) {
  const std::string path = dir.File("a.dat");
  WriteBytes(path, {1});
  const std::string result = welinor::test::RunInChild([&] {
    // The sanitizer's first check of a type needs descriptors of its own.
    NativeFile::OpenReadOnly(path).Close();
    FailureOf([] { throw IoError(4); });
    const rlimit limit{3, 3};  // the three standard streams and nothing more
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
    return FailureOf([&] { NativeFile::OpenReadOnly(path); }) + "|" +
           FailureOf([&] { ReplacementFile replacement(dir.File("b.dat")); });
  });
  EXPECT_EQ(result, "Too many open files.|Too many open files.");
}

#endif  // _WIN32

// The name as the system takes it, whatever the current folder's own name holds.
TEST_F(NativeFileTest, ANameIsMadeWholeWithItsDotDotKept) {
  const std::string here = fs::current_path().string();
#ifdef _WIN32
  // Windows takes ".." by its spelling itself.
  EXPECT_EQ(FullName("lnk\\..\\f.dat"), here + "\\f.dat");
  EXPECT_EQ(FullName("C:\\a\\.\\b.dat"), "C:\\a\\b.dat");
  EXPECT_EQ(ResolvedFolderOf("C:\\a\\b.dat"), "C:\\a");
  EXPECT_EQ(ResolvedFolderOf("C:\\b.dat"), "C:\\");
#else
  const struct {
    std::string name;
    std::string full;
  } cases[] = {
      {"f.dat", here + "/f.dat"},
      {"lnk/../f.dat", here + "/lnk/../f.dat"},
      {"./a//b/./c.dat", here + "/a/b/c.dat"},
      {"/x/../y.dat", "/x/../y.dat"},
      {"//x///y.dat", "/x/y.dat"},
      {"a/", here + "/a/"},
      {"a/.", here + "/a/"},
      {"/", "/"},
      {"inv\xff.dat", here + "/inv\xff.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(FullName(c.name), c.full) << c.name;

  // The folder is where the system's way leads: "lnk/.." is the folder above the link's target.
  fs::create_directories(dir.Path() / "real" / "sub");
  fs::create_symlink(dir.Path() / "real" / "sub", dir.Path() / "lnk");
  const std::string real = fs::canonical(dir.Path() / "real").string();
  EXPECT_EQ(ResolvedFolderOf(dir.File("lnk/../f.dat")), real);
  EXPECT_EQ(ResolvedFolderOf(dir.File("lnk/f.dat")), real + "/sub");
  // Where the way is missing, the folder as spelled.
  EXPECT_EQ(ResolvedFolderOf(dir.File("missing/f.dat")), dir.File("missing"));
#endif
}

TEST_F(NativeFileTest, ANameIsLookedAtWithoutOpeningIt) {
  WriteBytes(dir.File("f.dat"), Bytes(7, 1));
  const NameLookup file = LookUpName(dir.File("f.dat"));
  EXPECT_TRUE(file.found);
  EXPECT_EQ(file.size, 7u);
  EXPECT_EQ(file.notAFile, "");
  EXPECT_FALSE(LookUpName(dir.File("missing.dat")).found);
  EXPECT_FALSE(LookUpName(std::string("f.dat\0x", 8)).found);
  fs::create_directory(dir.File("folder.dat"));
  EXPECT_EQ(LookUpName(dir.File("folder.dat")).notAFile, "a folder, not a file");
#ifdef _WIN32
  EXPECT_EQ(LookUpName("NUL").notAFile, "a device, not a file");
#else
  EXPECT_EQ(LookUpName("/dev/null").notAFile, "a device, not a file");
  ASSERT_EQ(::mkfifo(dir.File("pipe.dat").c_str(), 0666), 0);
  EXPECT_EQ(LookUpName(dir.File("pipe.dat")).notAFile, "a named pipe, not a file");
#endif
}

#ifndef _WIN32
// Opened for reading and writing, a pipe would end the wait of a reader at its other
// end with nothing, and of a writer with its bytes thrown away.
TEST_F(NativeFileTest, APipeIsNeverOpenedForReadingAndWriting) {
  const std::string pipe = dir.File("pipe.dat");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  const std::string link = dir.File("link.dat");
  fs::create_symlink(pipe, link);
  std::atomic<bool> readerGone = false;
  std::thread reader([&] {
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
    readerGone = true;
    if (fd >= 0) ::close(fd);
  });
  for (const std::string& name : {pipe, link}) {
    EXPECT_EQ(FailureOf([&] { NativeFile::OpenReadWrite(name); }),
              "a named pipe, not a file, so it was not opened")
        << name;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(readerGone);
  const int writer = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);  // lets the reader go
  reader.join();
  if (writer >= 0) ::close(writer);
  EXPECT_TRUE(fs::is_fifo(pipe));

  // A regular file opens as before, and reads and writes as one.
  WriteBytes(dir.File("f.dat"), Bytes{1, 2, 3});
  NativeFile file = NativeFile::OpenReadWrite(dir.File("f.dat"));
  std::uint8_t read[3] = {};
  EXPECT_EQ(file.ReadAt(0, read), 3u);
  EXPECT_EQ(read[2], 3);
}
#endif

}  // namespace
}  // namespace welinor
