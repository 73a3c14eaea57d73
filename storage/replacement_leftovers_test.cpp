#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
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

}  // namespace
}  // namespace welinor
