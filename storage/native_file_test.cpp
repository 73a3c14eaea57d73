#include "storage/native_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "storage/io_error.h"
#include "storage/replacement_file.h"
#include "tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace welinor {
namespace {

namespace fs = std::filesystem;
using welinor::test::Bytes;
using welinor::test::ReadBytes;
using welinor::test::WriteBytes;

// What a failure says, as both programs show it; "no failure" when there was none.
std::string FailureOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const IoError& error) {
    return MessageWithFullStop(error.what());
  } catch (const ReplacementRefused& error) {
    return error.what();
  }
  return "no failure";
}

class NativeFileTest : public ::testing::Test {
 protected:
  // Names in the folder other than `except`, to tell that no temporary was left.
  std::vector<std::string> Others(const std::string& except = {}) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      const std::string name = test::Utf8Path(entry.path().filename());
      if (name != except) names.push_back(name);
    }
    return names;
  }

  welinor::test::TempDir dir;
};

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

TEST_F(NativeFileTest, ReplacementTakesThePlaceOfTheTargetOnlyOnCommit) {
  const std::string path = dir.File("t.dat");
  WriteBytes(path, {7, 7, 7});
  {
    ReplacementFile replacement(path);
    const std::uint8_t bytes[] = {1, 2};
    replacement.File().Write(bytes);
    EXPECT_EQ(ReadBytes(path), (Bytes{7, 7, 7}));
    // Dropped here without Commit.
  }
  EXPECT_EQ(ReadBytes(path), (Bytes{7, 7, 7}));
  EXPECT_EQ(Others("t.dat"), std::vector<std::string>{});

  ReplacementFile replacement(path);
  const std::uint8_t bytes[] = {1, 2};
  replacement.File().Write(bytes);
  replacement.Commit();
  EXPECT_EQ(ReadBytes(path), (Bytes{1, 2}));
  EXPECT_EQ(Others("t.dat"), std::vector<std::string>{});
}

TEST_F(NativeFileTest, ReplacementMakesATargetThatDidNotExist) {
  const std::string path = dir.File("new.dat");
  ReplacementFile replacement(path);
  replacement.Commit();
  EXPECT_EQ(ReadBytes(path), Bytes{});
}

TEST_F(NativeFileTest, ReplacementOfAMissingFolderOrFileIsReported) {
  const std::string path = dir.File("no/new.dat");
  EXPECT_EQ(FailureOf([&] { ReplacementFile replacement(path); }), "Invalid filename.");
  const std::string missing = dir.File("missing.dat");
  EXPECT_EQ(
      FailureOf([&] { ReplacementFile replacement(missing, ReplacementFile::Target::MustExist); }),
      "File not found.");
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

// The temporary name is the name with a few characters more; a long name is cut
// to fit the folder's limit of 255, between two characters.
// Linux counts a name's bytes, Windows its UTF-16 units, and wine both, as its
// drives are Linux file systems: the temporary name beside the target, cut between
// two characters, fits wherever the target's name fits.
TEST_F(NativeFileTest, ReplacementWorksForNamesOfEveryLength) {
  std::string polish;
  while (polish.size() < 254) polish += "\u017C";
  std::string han;  // three bytes, one UTF-16 unit each
  for (int i = 0; i < 82; ++i) han += "\u6F22";
  const std::vector<std::string> names = {"a",
                                          std::string(244, 'b'),
                                          std::string(247, 'c'),
                                          std::string(248, 'd'),
                                          std::string(255, 'e'),
                                          polish + "f",
                                          polish,
                                          han + ".dat",
                                          han + "\u6F22\u6F22\u6F22"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const std::string path = test::Utf8Path(dir.Path() / test::PathFromUtf8(name));
    for (const bool exists : {false, true}) {
      ReplacementFile replacement(
          path, exists ? ReplacementFile::Target::MustExist : ReplacementFile::Target::MayBeNew);
      const std::uint8_t bytes[] = {static_cast<std::uint8_t>(exists)};
      replacement.File().Write(bytes);
      replacement.Commit();
      EXPECT_EQ(ReadBytes(test::PathFromUtf8(path)), Bytes{bytes[0]});
    }
    EXPECT_EQ(Others(name), std::vector<std::string>{});
    fs::remove(test::PathFromUtf8(path));
  }
}

// A name longer than the file system takes is said to be too long, by every way of
// opening it, and nothing is made.
TEST_F(NativeFileTest, ANameTooLongIsSaidToBe) {
  std::string han;
  for (int i = 0; i < 86; ++i) han += "\u6F22";
  std::vector<std::string> names = {std::string(256, 'a'), std::string(300, 'n') + ".dat"};
#ifdef _WIN32
  // 262 bytes in 90 UTF-16 units: too long for wine's Linux file systems only.
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr)
    names.push_back(han + ".dat");
  const std::string tooLong = "the name is too long for the file system.";
#else
  names.push_back(han + ".dat");
  const std::string tooLong = "I/O error 36.";
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const std::string path = test::Utf8Path(dir.Path() / test::PathFromUtf8(name));
    EXPECT_EQ(FailureOf([&] { NativeFile::OpenReadOnly(path); }), tooLong);
    EXPECT_EQ(FailureOf([&] { NativeFile::OpenReadWrite(path); }), tooLong);
    EXPECT_EQ(FailureOf([&] { NativeFile::CreateReadWrite(path); }), tooLong);
    EXPECT_EQ(FailureOf([&] { ReplacementFile(path).Commit(); }), tooLong);
    EXPECT_EQ(
        FailureOf([&] { ReplacementFile(path, ReplacementFile::Target::MustExist).Commit(); }),
        tooLong);
    // A folder of that name in the path is too long just the same.
    EXPECT_EQ(FailureOf([&] { ReplacementFile(path + "/a.dat").Commit(); }), tooLong);
  }
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

#ifndef _WIN32

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST_F(NativeFileTest, ReplacementKeepsTheTargetsModeOrGivesANewOneTheUsualMode) {
  const std::string kept = dir.File("kept.dat");
  WriteBytes(kept, {1});
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  ReplacementFile(kept).Commit();
  EXPECT_EQ(ModeOf(kept), 0640u);

  const mode_t mask = ::umask(0);
  ::umask(mask);
  const std::string made = dir.File("made.dat");
  ReplacementFile(made).Commit();
  EXPECT_EQ(ModeOf(made), 0666u & ~mask);
}

TEST_F(NativeFileTest, ReplacementFollowsALinkAndKeepsIt) {
  // The link and its file in two folders: the new file is made beside the file.
  fs::create_directory(dir.File("files"));
  fs::create_directory(dir.File("links"));
  const std::string real = dir.File("files/real.dat");
  const std::string link = dir.File("links/link.dat");
  WriteBytes(real, {1});
  fs::create_symlink("../files/real.dat", link);
  ReplacementFile replacement(link);
  // Until Commit the new file has no name; Linux shows it held in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("files")), fs::directory_iterator()), 1);
  EXPECT_EQ(welinor::test::UnnamedFilesHeld(dir.File("files")), 1);
  const std::uint8_t bytes[] = {5};
  replacement.File().Write(bytes);
  replacement.Commit();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), Bytes{5});
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("files")), fs::directory_iterator()), 1);
}

// The file opened is the file replaced: a link turned elsewhere meanwhile does not
// send the new file to the link's new target.
TEST_F(NativeFileTest, ALinkTurnedMeanwhileDoesNotRedirectTheReplacement) {
  const std::string first = dir.File("first.dat");
  const std::string second = dir.File("second.dat");
  const std::string link = dir.File("link.dat");
  WriteBytes(first, {1});
  WriteBytes(second, {2});
  fs::create_symlink(first, link);
  ReplacementFile replacement(link);
  fs::create_symlink(second, dir.File("new-link"));
  fs::rename(dir.File("new-link"), link);
  const std::uint8_t bytes[] = {5};
  replacement.File().Write(bytes);
  replacement.Commit();
  EXPECT_EQ(ReadBytes(first), Bytes{5});
  EXPECT_EQ(ReadBytes(second), Bytes{2});
  EXPECT_EQ(fs::read_symlink(link), second);
}

// Another user's link in a sticky folder that anyone may write, such as /tmp: the
// system refuses to follow it for root (fs.protected_symlinks), and so must the
// replacement, which would otherwise replace whatever file the link names.
TEST_F(NativeFileTest, ALinkTheSystemDoesNotTrustIsNotFollowed) {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protectedLinks = 0;
  if (!(setting >> protectedLinks) || protectedLinks != 1)
    GTEST_SKIP() << "fs.protected_symlinks is not 1 on this machine, so the system follows "
                    "every link and there is no refusal to check";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link to another user";
  const std::string shared = dir.File("shared");
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string victim = dir.File("victim.dat");
  WriteBytes(victim, {1, 2, 3});
  const std::string link = shared + "/game.dat";
  fs::create_symlink(victim, link);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  for (const auto kind : {ReplacementFile::Target::MayBeNew, ReplacementFile::Target::MustExist})
    EXPECT_EQ(FailureOf([&] { ReplacementFile replacement(link, kind); }), "File access denied.");
  EXPECT_EQ(ReadBytes(victim), (Bytes{1, 2, 3}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
}

// As root a rename would turn even /dev/null into a plain file.
TEST_F(NativeFileTest, OnlyARegularFileIsReplaced) {
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  const std::string folder = dir.File("folder");
  fs::create_directory(folder);
  const std::string link = dir.File("to-pipe");
  fs::create_symlink(pipe, link);
  for (const std::string& path : {pipe, folder, link}) {
    EXPECT_EQ(FailureOf([&] { ReplacementFile replacement(path); }),
              "not a regular file, so it cannot be replaced");
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_symlink(link));

  const std::string dangling = dir.File("dangling");
  fs::create_symlink(dir.File("nothing"), dangling);
  EXPECT_EQ(FailureOf([&] { ReplacementFile replacement(dangling); }), "File not found.");
  EXPECT_EQ(Others().size(), 4u);
}

// Another program at work on the target between open and Commit, each change made
// for real through the file system.
TEST_F(NativeFileTest, ReplacementGivesUpWhenTheTargetChangedMeanwhile) {
  const std::string path = dir.File("t.dat");
  struct Case {
    const char* what;
    bool existing;
    std::function<void()> change;
    Bytes left;  // what the other program left
  };
  const Case cases[] = {
      {"replaced by rename",
       true,
       [&] {
         WriteBytes(dir.File("other"), {8, 8});
         fs::rename(dir.File("other"), path);
       },
       {8, 8}},
      {"written in place, longer",
       true,
       [&] { std::ofstream(path, std::ios::binary | std::ios::app).put(9); },
       {7, 7, 7, 9}},
      {"touched",
       true,
       [&] {
         const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       },
       {7, 7, 7}},
      {"removed", true, [&] { fs::remove(path); }, {}},
      {"made meanwhile", false, [&] { WriteBytes(path, {6}); }, {6}},
  };
  for (const auto& c : cases) {
    fs::remove_all(path);
    if (c.existing) WriteBytes(path, {7, 7, 7});
    {
      ReplacementFile replacement(path);
      const std::uint8_t bytes[] = {1, 2};
      replacement.File().Write(bytes);
      c.change();
      EXPECT_EQ(FailureOf([&] { replacement.Commit(); }),
                "changed by another program meanwhile; left as that program made it, "
                "and nothing was written")
          << c.what;
    }
    if (fs::exists(path))
      EXPECT_EQ(ReadBytes(path), c.left) << c.what;
    else
      EXPECT_EQ(c.left, Bytes{}) << c.what;
    EXPECT_EQ(Others("t.dat"), std::vector<std::string>{}) << c.what;
  }
  // A folder in the place of a new file stays too.
  fs::remove(path);
  {
    ReplacementFile replacement(path);
    fs::create_directory(path);
    WriteBytes(path + "/inside", {1});
    EXPECT_NE(FailureOf([&] { replacement.Commit(); }).find("changed by another program"),
              std::string::npos);
  }
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(Others("t.dat"), std::vector<std::string>{});
}

// Two runs take turns between the check and the rename, so one that waits for the
// other's turn sees the other's file when it comes.
TEST_F(NativeFileTest, ARunWaitingForTheOthersTurnSeesItsFile) {
  const std::string path = dir.File("t.dat");
  WriteBytes(path, {1});
  // The other run at its turn holds the lock on the file it opened.
  const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The lock belongs to the open file, which the child's copy would keep locked.
    ::close(other);
    ::close(report[0]);
    std::string result;
    try {
      ReplacementFile replacement(path);
      const std::uint8_t bytes[] = {2};
      replacement.File().Write(bytes);
      result = FailureOf([&] { replacement.Commit(); });
    } catch (const std::exception& error) {
      result = error.what();
    }
    [[maybe_unused]] const auto written = ::write(report[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(report[1]);
  // The system lists a process waiting for a lock in /proc/locks, after "->".
  const std::string waiting = " " + std::to_string(pid) + " ";
  bool blocked = false;
  for (int i = 0; i < 20000 && !blocked; ++i) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      if (line.find("->") != std::string::npos && line.find(waiting) != std::string::npos)
        blocked = true;
    if (!blocked) ::usleep(1000);
  }
  EXPECT_TRUE(blocked);
  WriteBytes(dir.File("other"), {3});
  fs::rename(dir.File("other"), path);
  ::close(other);
  std::string result;
  char buffer[512];
  for (ssize_t count; (count = ::read(report[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(count));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(result,
            "changed by another program meanwhile; left as that program made it, "
            "and nothing was written");
  EXPECT_EQ(ReadBytes(path), Bytes{3});
  EXPECT_EQ(Others("t.dat"), std::vector<std::string>{});
}

// Another program's lock on a file, held in a child process until the object goes:
// `take` runs there on the file opened for reading and writing.
class LockHolder {
 public:
  LockHolder(const std::string& path, const std::function<bool(int)>& take) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      const char taken = fd >= 0 && take(fd) ? 'y' : 'n';
      [[maybe_unused]] const auto told = ::write(ready[1], &taken, 1);
      char end = 0;
      [[maybe_unused]] const auto got = ::read(release_[0], &end, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char taken = 'n';
    held_ = ::read(ready[0], &taken, 1) == 1 && taken == 'y';
    ::close(ready[0]);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { LetGo(); }
  bool Held() const { return held_; }
  void LetGo() {
    if (pid_ <= 0) return;
    ::close(release_[1]);
    ::waitpid(std::exchange(pid_, -1), nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool held_ = false;
};

// Another program that holds a lock on the target, an flock or a record lock of
// fcntl or lockf on any part of it, is waited for, as long as asked and no longer;
// then the replacement gives up and leaves the target alone. Once it lets go, the
// replacement goes ahead: a run never waits for its own lock.
TEST_F(NativeFileTest, ALockHeldByAnotherProgramIsWaitedForOnlySoLong) {
  const std::string path = dir.File("t.dat");
  WriteBytes(path, {1, 1, 1});
  struct Holder {
    const char* what;
    std::function<bool(int)> take;
  };
  const Holder holders[] = {
      {"flock", [](int fd) { return ::flock(fd, LOCK_EX) == 0; }},
      {"lockf", [](int fd) { return ::lockf(fd, F_LOCK, 0) == 0; }},
      {"a read lock on one byte",
       [](int fd) {
         struct flock lock {};
         lock.l_type = F_RDLCK;
         lock.l_whence = SEEK_SET;
         lock.l_start = 1;
         lock.l_len = 1;
         return ::fcntl(fd, F_SETLK, &lock) == 0;
       }},
  };
  struct Case {
    std::chrono::milliseconds limit;
    int notes;  // how often the waiting is told: once it has lasted a second
  };
  const std::uint8_t bytes[] = {2};
  for (const Holder& holder : holders) {
    LockHolder other(path, holder.take);
    ASSERT_TRUE(other.Held()) << holder.what;
    for (const Case c :
         {Case{std::chrono::milliseconds::zero(), 0}, Case{std::chrono::milliseconds(300), 0},
          Case{std::chrono::milliseconds(1500), 1}}) {
      int notes = 0;
      const auto start = std::chrono::steady_clock::now();
      {
        ReplacementFile replacement(path);
        replacement.WaitForTurn(c.limit, [&] { ++notes; });
        replacement.File().Write(bytes);
        EXPECT_EQ(FailureOf([&] { replacement.Commit(); }),
                  "another program holds a lock on it; left as it is, and nothing was written")
            << holder.what << ", " << c.limit.count();
      }
      EXPECT_GE(std::chrono::steady_clock::now() - start, c.limit) << holder.what;
      EXPECT_EQ(notes, c.notes) << holder.what << ", " << c.limit.count();
      EXPECT_EQ(ReadBytes(path), (Bytes{1, 1, 1})) << holder.what;
      EXPECT_EQ(Others("t.dat"), std::vector<std::string>{}) << holder.what;
    }
    other.LetGo();
    ReplacementFile replacement(path);
    replacement.WaitForTurn(std::chrono::milliseconds::zero());
    replacement.File().Write(bytes);
    EXPECT_EQ(FailureOf([&] { replacement.Commit(); }), "no failure") << holder.what;
    EXPECT_EQ(ReadBytes(path), Bytes{2}) << holder.what;
    WriteBytes(path, {1, 1, 1});
  }
  // The wait's timer is gone with it: an alarm now ends the process as it would.
  EXPECT_EXIT(::raise(SIGALRM), ::testing::KilledBySignal(SIGALRM), "");
}

// A replacement killed while its new file has a name (where the file system makes
// none without one, and between link and rename where it does) leaves that file.
// The next replacement beside it removes such a file once it is over a minute old
// and nobody holds its lock, and leaves every other file named like one, saying why.
TEST_F(NativeFileTest, ALaterReplacementRemovesWhatAKilledOneLeftAndNothingElse) {
  {
    const std::string probe = dir.File("probe");
    WriteBytes(probe, {});
    if (::setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0)
      GTEST_SKIP() << "the test folder's file system keeps no extended attributes";
    fs::remove(probe);
  }
  const std::string path = dir.File("t.dat");
  WriteBytes(path, {1});
  const auto newName = [&](const std::vector<std::string>& before) {
    for (const std::string& name : Others("t.dat"))
      if (std::find(before.begin(), before.end(), name) == before.end()) return name;
    return std::string();
  };
  // A replacement with a named new file, in a child; `end` runs there once it is written.
  const auto replacementInChild = [&](const std::function<void()>& end) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      test::RefuseFilesWithoutAName();
      {
        ReplacementFile replacement(path);
        const std::uint8_t bytes[] = {9};
        replacement.File().Write(bytes);
        end();
      }
      ::_exit(0);
    }
    return pid;
  };
  const auto killedLeaving = [&] {
    const auto before = Others("t.dat");
    const pid_t pid = replacementInChild([] { ::raise(SIGKILL); });
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return newName(before);
  };
  const auto age = [&](const std::string& name) {
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(name).c_str(), times, 0), 0) << name;
  };

  const std::string old = killedLeaving();
  const std::string young = killedLeaving();
  // Another user's: as root, one made and then given away.
  const std::string others = ::geteuid() == 0 ? killedLeaving() : std::string();
  if (!others.empty()) {
    ASSERT_EQ(::chown(dir.File(others).c_str(), test::NobodyUid, test::NobodyGid), 0);
    age(others);
  }
  ASSERT_FALSE(old.empty());
  ASSERT_FALSE(young.empty());
  ASSERT_EQ(old.rfind(".t.dat.", 0), 0u) << old;
  // cp -a of a leftover copies its attributes, the mark among them, to another file.
  const std::string copy = ".t.dat.c0pyA1";
  fs::copy_file(dir.File(old), dir.File(copy));
  {
    char names[1024];
    const ssize_t size = ::listxattr(dir.File(old).c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
      char value[256];
      const ssize_t length = ::getxattr(dir.File(old).c_str(), names + at, value, sizeof value);
      ASSERT_GE(length, 0);
      ASSERT_EQ(::setxattr(dir.File(copy).c_str(), names + at, value,
                           static_cast<std::size_t>(length), 0),
                0);
    }
  }
  // A living replacement, whose new file is as old as can be but still locked.
  int release[2];
  int ready[2];
  ASSERT_EQ(::pipe(release), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const auto beforeLiving = Others("t.dat");
  const pid_t living = replacementInChild([&] {
    ::close(release[1]);
    [[maybe_unused]] const auto told = ::write(ready[1], "y", 1);
    char end = 0;
    [[maybe_unused]] const auto got = ::read(release[0], &end, 1);
  });
  ::close(release[0]);
  ::close(ready[1]);
  char started = 0;
  ASSERT_EQ(::read(ready[0], &started, 1), 1);
  ::close(ready[0]);
  const std::string alive = newName(beforeLiving);
  ASSERT_FALSE(alive.empty());
  // The user's own files named alike, and ones named otherwise.
  for (const char* name : {".t.dat.backup", ".t.dat.a1B2c3", ".t.dat.tmp", "t.dat.abcdef",
                           ".t.dat.abc-12", ".u.dat.abcdef"})
    WriteBytes(dir.File(name), {7});
  for (const std::string& name : {old, copy, alive, std::string(".t.dat.backup"),
                                  std::string(".t.dat.a1B2c3"), std::string(".t.dat.tmp")})
    age(name);

  struct Case {
    std::string name;
    const char* why;  // empty: removed
  };
  std::vector<Case> cases = {
      {old, nullptr},
      {young, "is the new file of a replacement, written less than a minute ago"},
      {alive, "is the new file of a replacement still at work"},
      {copy, "is named as this program names its new files, but is not marked as one of them"},
      {".t.dat.backup",
       "is named as this program names its new files, but is not marked as one of them"},
      {".t.dat.a1B2c3",
       "is named as this program names its new files, but is not marked as one of them"},
  };
  if (!others.empty()) cases.push_back({others, "is the new file of another user's replacement"});
  std::vector<std::string> told;
  {
    ReplacementFile replacement(path);
    told = replacement.LeftBeside();
    const std::uint8_t bytes[] = {2};
    replacement.File().Write(bytes);
    replacement.Commit();
  }
  EXPECT_EQ(ReadBytes(path), Bytes{2});
  std::vector<std::string> expectedTold;
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(dir.File(c.name)), c.why != nullptr) << c.name;
    if (c.why != nullptr)
      expectedTold.push_back(c.name + " beside it " + c.why + "; left as it is");
  }
  std::sort(told.begin(), told.end());
  std::sort(expectedTold.begin(), expectedTold.end());
  EXPECT_EQ(told, expectedTold);
  // Files named otherwise are neither looked at nor named.
  for (const char* name : {".t.dat.tmp", "t.dat.abcdef", ".t.dat.abc-12", ".u.dat.abcdef",
                           ".t.dat.backup", ".t.dat.a1B2c3"})
    EXPECT_EQ(ReadBytes(dir.File(name)), Bytes{7}) << name;
  // The target carries no mark of a new file.
  EXPECT_LT(::getxattr(path.c_str(), "user.welinor.temporary", nullptr, 0), 0);
  ::close(release[1]);
  int status = 0;
  ::waitpid(living, &status, 0);
  EXPECT_FALSE(fs::exists(dir.File(alive)));
}

// A replacement killed between linking its new file beside the target and renaming
// it over the target leaves that file, marked by an extended attribute or, where the
// file system keeps none, by its name. The next replacement leaves it while it is
// young, and removes it once it is over a minute old; a user's look-alike stays.
TEST_F(NativeFileTest, ANewFileLeftBetweenLinkAndRenameIsRemovedOnceOld) {
  const std::string path = dir.File("t.dat");
  std::vector<std::pair<long, std::uint32_t>> killedAtRename = {
      {__NR_renameat2, SECCOMP_RET_KILL_PROCESS}};
#ifdef __NR_renameat
  killedAtRename.emplace_back(__NR_renameat, SECCOMP_RET_KILL_PROCESS);
#endif
#ifdef __NR_rename
  killedAtRename.emplace_back(__NR_rename, SECCOMP_RET_KILL_PROCESS);
#endif
  const auto age = [&](const std::string& name) {
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(name).c_str(), times, 0), 0) << name;
  };
  for (const bool attributes : {true, false}) {
    SCOPED_TRACE(attributes ? "with extended attributes" : "without extended attributes");
    const auto rules =
        attributes ? std::vector<std::pair<long, std::uint32_t>>{} : test::NoExtendedAttributes();
    WriteBytes(path, {1});
    WriteBytes(dir.File(".t.dat.backup"), {7});
    age(".t.dat.backup");
    const std::string killed = test::RunInChild([&] {
      auto all = rules;
      all.insert(all.end(), killedAtRename.begin(), killedAtRename.end());
      test::FilterSystemCalls(all);
      ReplacementFile replacement(path);
      const std::uint8_t bytes[] = {2};
      replacement.File().Write(bytes);
      replacement.Commit();
      return std::string("committed");
    });
    EXPECT_EQ(killed, "child killed by signal " + std::to_string(SIGSYS));
    std::vector<std::string> left = Others("t.dat");
    left.erase(std::remove(left.begin(), left.end(), ".t.dat.backup"), left.end());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(ReadBytes(path), Bytes{1});
    EXPECT_EQ(ReadBytes(dir.File(left[0])), Bytes{2});
    // The next run, on the same file system; what it said.
    const auto nextRun = [&](std::uint8_t byte) {
      return test::RunInChild([&] {
        test::FilterSystemCalls(rules);
        ReplacementFile replacement(path);
        std::vector<std::string> told = replacement.LeftBeside();
        std::sort(told.begin(), told.end());
        const std::uint8_t bytes[] = {byte};
        replacement.File().Write(bytes);
        replacement.Commit();
        std::string said;
        for (const std::string& line : told) said += line + "\n";
        return said;
      });
    };
    const std::string lookAlike =
        ".t.dat.backup beside it is named as this program names its new files, but is not "
        "marked as one of them; left as it is\n";
    const std::string young = left[0] +
                              " beside it is the new file of a replacement, written less than a "
                              "minute ago; left as it is\n";
    EXPECT_EQ(nextRun(3), left[0] < ".t.dat.backup" ? young + lookAlike : lookAlike + young);
    age(left[0]);
    EXPECT_EQ(nextRun(4), lookAlike);
    EXPECT_EQ(Others("t.dat"), std::vector<std::string>{".t.dat.backup"});
    EXPECT_EQ(ReadBytes(path), Bytes{4});
    EXPECT_EQ(ReadBytes(dir.File(".t.dat.backup")), Bytes{7});
    fs::remove(dir.File(".t.dat.backup"));
  }
}

// What the target has when it is replaced, not when it was opened: a chmod or chown
// made meanwhile stays.
TEST_F(NativeFileTest, ReplacementTakesThePermissionsTheTargetHasAtTheEnd) {
  const std::string path = dir.File("t.dat");
  struct Case {
    const char* what;
    mode_t mode;
    gid_t group;
  };
  const Case cases[] = {{"chmod 600", 0600, ::getegid()}, {"chmod 604, chgrp daemon", 0604, 1}};
  for (const Case& c : cases) {
    fs::remove(path);
    WriteBytes(path, {1});
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ReplacementFile replacement(path);
    const std::uint8_t bytes[] = {2};
    replacement.File().Write(bytes);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (c.group != ::getegid() && ::chown(path.c_str(), static_cast<uid_t>(-1), c.group) != 0)
      continue;  // only root may give the file any group
    replacement.Commit();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(info.st_gid, c.group) << c.what;
    EXPECT_EQ(ReadBytes(path), Bytes{2}) << c.what;
  }
}

// A folder deeper than a path may be long: the link in it is followed from the
// folder's descriptor, not by a path the system would refuse.
TEST_F(NativeFileTest, ALinkInAFolderDeeperThanAPathMayBeLong) {
  const std::string result = welinor::test::RunInChild([&] {
    if (::chdir(dir.Path().c_str()) != 0) return std::string("chdir failed");
    const std::string name(250, 'd');
    std::size_t depth = dir.Path().string().size();
    while (depth <= 4096 + 255) {
      if (::mkdir(name.c_str(), 0755) != 0 || ::chdir(name.c_str()) != 0)
        return std::string("mkdir failed");
      depth += name.size() + 1;
    }
    if (::mkdir("files", 0755) != 0) return std::string("mkdir failed");
    welinor::test::WriteBytes("files/real.dat", {1});
    if (::symlink("files/real.dat", "link.dat") != 0 ||
        ::symlink("../link.dat", "files/far.dat") != 0)
      return std::string("symlink failed");
    std::string seen;
    for (const char* link : {"link.dat", "files/far.dat"}) {
      seen += FailureOf([&] {
        ReplacementFile replacement(link, ReplacementFile::Target::MustExist);
        const std::uint8_t bytes[] = {5};
        replacement.File().Write(bytes);
        replacement.Commit();
      });
      seen += " " + std::to_string(welinor::test::ReadBytes("files/real.dat").at(0)) + "|";
      welinor::test::WriteBytes("files/real.dat", {1});
    }
    seen += fs::is_symlink("link.dat") ? "link kept" : "link lost";
    return seen;
  });
  EXPECT_EQ(result, "no failure 5|no failure 5|link kept");
}

// As root, file modes do not stop writes; an unprivileged child sees them.
TEST_F(NativeFileTest, WhatTheEditorCouldNotSaveIntoIsNotReplaced) {
  fs::permissions(dir.Path(), fs::perms::all);
  const std::string readOnly = dir.File("read-only.dat");
  WriteBytes(readOnly, {1, 2});
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  const std::string lockedFolder = dir.File("locked");
  fs::create_directory(lockedFolder);
  ASSERT_EQ(::chmod(lockedFolder.c_str(), 0555), 0);

  const std::string result = welinor::test::RunInChild([&] {
    if (!welinor::test::DropToNobody()) return std::string("cannot drop root");
    std::string seen;
    std::uint8_t byte[1];
    seen += std::to_string(NativeFile::OpenReadOnly(readOnly).Read(byte)) + "|";
    seen += FailureOf([&] { NativeFile::OpenReadWrite(readOnly); }) + "|";
    seen += FailureOf([&] { ReplacementFile replacement(readOnly); }) + "|";
    seen += FailureOf([&] { ReplacementFile replacement(lockedFolder + "/new.dat"); });
    return seen;
  });
  EXPECT_EQ(result, "1|File access denied.|File access denied.|File access denied.");
  EXPECT_EQ(ReadBytes(readOnly), (Bytes{1, 2}));
  EXPECT_EQ(Others("read-only.dat"), std::vector<std::string>{"locked"});
}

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
