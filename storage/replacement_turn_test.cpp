#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "storage/io_error.h"
#include "storage/native_file.h"
#include "storage/replacement_file.h"
#include "tests/support/native_file_fixture.h"
#include "tests/support/test_support.h"

namespace welinor {
namespace {

namespace fs = std::filesystem;
using welinor::test::Bytes;
using welinor::test::ReadBytes;
using welinor::test::WriteBytes;

using welinor::test::FailureOf;
using welinor::test::NativeFileTest;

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

// A turn taken before Commit is kept until then: another replacement of the file
// is refused meanwhile, and Commit never waits for its own turn. A record lock that
// another program takes meanwhile is found again at Commit.
TEST_F(NativeFileTest, ATurnTakenBeforeCommitIsKeptUntilThen) {
  const std::string path = dir.File("t.dat");
  WriteBytes(path, {1});
  const auto prepared = [&](ReplacementFile& replacement, std::uint8_t byte) {
    replacement.WaitForTurn(std::chrono::milliseconds::zero());
    const std::uint8_t bytes[] = {byte};
    replacement.File().Write(bytes);
  };
  {
    ReplacementFile first(path);
    prepared(first, 2);
    first.TakeTurn();
    {
      ReplacementFile second(path);
      prepared(second, 3);
      EXPECT_EQ(FailureOf([&] { second.TakeTurn(); }), HeldByAnother);
      EXPECT_EQ(FailureOf([&] { second.Commit(); }), HeldByAnother);
    }
    EXPECT_EQ(FailureOf([&] { first.TakeTurn(); }), "no failure");
    EXPECT_EQ(FailureOf([&] { first.Commit(); }), "no failure");
  }
  EXPECT_EQ(ReadBytes(path), Bytes{2});
  {
    ReplacementFile replacement(path);
    prepared(replacement, 4);
    replacement.TakeTurn();
    LockHolder other(path, [](int fd) { return ::lockf(fd, F_LOCK, 0) == 0; });
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(FailureOf([&] { replacement.Commit(); }), HeldByAnother);
  }
  EXPECT_EQ(ReadBytes(path), Bytes{2});
  EXPECT_EQ(Others("t.dat"), std::vector<std::string>{});
}

// TakeTurn refuses what the system says this user may not write, before anything is
// replaced: the target, or its folder, made read-only since it was opened.
TEST_F(NativeFileTest, ATurnIsRefusedForWhatThisUserMayNotWrite) {
  fs::permissions(dir.Path(), fs::perms::all);
  const std::string folder = dir.File("kept");
  fs::create_directory(folder);
  const std::string path = folder + "/t.dat";
  for (const bool ofFolder : {false, true}) {
    WriteBytes(path, {1});
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const std::string result = test::RunInChild([&]() -> std::string {
      // Root ignores modes: as root, the run is nobody but for taking the write
      // permission away, with root's identity kept to come back to.
      const bool root = ::geteuid() == 0;
      const auto become = [&](bool unprivileged) {
        if (!root) return true;
        return unprivileged ? ::setegid(test::NobodyGid) == 0 && ::seteuid(test::NobodyUid) == 0
                            : ::seteuid(0) == 0 && ::setegid(0) == 0;
      };
      if (root && ::setgroups(0, nullptr) != 0) return "could not drop privileges";
      if (!become(true)) return "could not drop privileges";
      ReplacementFile replacement(path);
      replacement.WaitForTurn(std::chrono::milliseconds::zero());
      const std::uint8_t bytes[] = {2};
      replacement.File().Write(bytes);
      if (!become(false) ||
          ::chmod((ofFolder ? folder : path).c_str(), ofFolder ? 0555 : 0444) != 0 || !become(true))
        return "could not take the permission away";
      return FailureOf([&] { replacement.TakeTurn(); });
    });
    EXPECT_EQ(result, "File access denied.") << ofFolder;
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(ReadBytes(path), Bytes{1}) << ofFolder;
    EXPECT_EQ(Others("kept"), std::vector<std::string>{}) << ofFolder;
  }
}

// In a folder with the sticky bit only the owner of a file or of the folder may
// replace it, even where anyone may write the file: TakeTurn says so before
// anything is replaced, as the rename at Commit would fail.
TEST_F(NativeFileTest, ATurnIsRefusedForAnotherUsersFileInAStickyFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's file";
  fs::permissions(dir.Path(), fs::perms::all);
  const std::string folder = dir.File("shared");
  fs::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  const std::string path = folder + "/t.dat";
  WriteBytes(path, {1});
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  const auto asNobody = [&](bool take) {
    return test::RunInChild([&]() -> std::string {
      if (!test::DropToNobody()) return "could not drop privileges";
      ReplacementFile replacement(path);
      const std::uint8_t bytes[] = {2};
      replacement.File().Write(bytes);
      return FailureOf([&] {
        if (take) replacement.TakeTurn();
        replacement.Commit();
      });
    });
  };
  const std::string refused = asNobody(true);
  EXPECT_EQ(refused, asNobody(false));
  EXPECT_EQ(refused, "File access denied.");
  EXPECT_EQ(ReadBytes(path), Bytes{1});
  EXPECT_EQ(Others("shared"), std::vector<std::string>{});
}

}  // namespace
}  // namespace welinor
