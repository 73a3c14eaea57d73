/*
 * Runs SystemFile and ReplacementFile on real files in a temporary folder and compares file
 * contents, modes and whole error messages. Replacements are tried both dropped and committed, and
 * the folder is then listed to show that no temporary file stayed behind. Tests that need lower
 * privileges or a lower descriptor limit do that part in a child process and compare the text it
 * hands back.
 */
#include "system_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_test_support.h"
#include "failure.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace welinor::cli {
namespace {

namespace fs = std::filesystem;
using test::FailureOf;
using welinor::test::Bytes;
using welinor::test::ReadBytes;
using welinor::test::WriteBytes;

// The framework builds a new fixture for each test, so files made by one are not seen by the next.
class SystemFileTest : public ::testing::Test {
 protected:
  // Names in the folder other than `except`, to tell that no temporary was left.
  std::vector<std::string> Others(const std::string& except = {}) const {
    std::vector<std::string> names;
    // The order of the entries is unspecified, so compare the result with a list of at most one
    // name, or by its size alone.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name != except) names.push_back(name);
    }
    return names;
  }

  welinor::test::TempDir dir;
};

// A missing file and a missing folder on the way to it give different messages, and each starts
// with the path exactly as it was passed.
TEST_F(SystemFileTest, OpeningNamesTheFileWithTheEditorsMessage) {
  const std::string missing = dir.File("missing.dat");
  const std::string noFolder = dir.File("no/such.dat");
  EXPECT_EQ(FailureOf([&] { SystemFile::OpenForReading(missing); }), missing + ": File not found.");
  EXPECT_EQ(FailureOf([&] { SystemFile::OpenForUpdate(missing); }), missing + ": File not found.");
  EXPECT_EQ(FailureOf([&] { SystemFile::OpenForReading(noFolder); }),
            noFolder + ": Invalid filename.");
}

TEST_F(SystemFileTest, ReadsAndWritesInOrder) {
  const std::string path = dir.File("a.bin");
  WriteBytes(path, {1, 2, 3, 4, 5});
  SystemFile file = SystemFile::OpenForUpdate(path);
  // Reading and writing share one position: after three bytes are read, the write lands on the
  // fourth and fifth, turning 4, 5 into 9, 9 and leaving the length alone.
  std::uint8_t buffer[3];
  EXPECT_EQ(file.Read(buffer), 3u);
  const std::uint8_t more[] = {9, 9};
  file.Write(more);
  file.Sync();
  file.Close();
  file.Close();  // a second close does nothing
  EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3, 9, 9}));
}

TEST_F(SystemFileTest, ReplacementTakesThePlaceOfTheTargetOnlyOnCommit) {
  const std::string path = dir.File("t.dat");
  WriteBytes(path, {7, 7, 7});
  {
    ReplacementFile replacement(path);
    const std::uint8_t bytes[] = {1, 2};
    replacement.File().Write(bytes);
    // The bytes written so far are in the temporary file, so the target still shows its old
    // content.
    EXPECT_EQ(ReadBytes(path), (Bytes{7, 7, 7}));
    // Dropped here without Commit.
  }
  EXPECT_EQ(ReadBytes(path), (Bytes{7, 7, 7}));
  EXPECT_EQ(Others("t.dat"), std::vector<std::string>{});

  // The new content is shorter than the old on purpose: writing over the old file in place would
  // leave a third byte, 7, behind.
  ReplacementFile replacement(path);
  const std::uint8_t bytes[] = {1, 2};
  replacement.File().Write(bytes);
  replacement.Commit();
  EXPECT_EQ(ReadBytes(path), (Bytes{1, 2}));
  EXPECT_EQ(Others("t.dat"), std::vector<std::string>{});
}

// Nothing is written before Commit, so the new file exists and is empty.
TEST_F(SystemFileTest, ReplacementMakesATargetThatDidNotExist) {
  const std::string path = dir.File("new.dat");
  ReplacementFile replacement(path);
  replacement.Commit();
  EXPECT_EQ(ReadBytes(path), Bytes{});
}

TEST_F(SystemFileTest, ReplacementOfAMissingFolderOrFileIsReported) {
  const std::string path = dir.File("no/new.dat");
  EXPECT_EQ(FailureOf([&] { ReplacementFile replacement(path); }), path + ": Invalid filename.");
  const std::string missing = dir.File("missing.dat");
  EXPECT_EQ(
      FailureOf([&] { ReplacementFile replacement(missing, ReplacementFile::Target::MustExist); }),
      missing + ": File not found.");
  // Both constructors failed before a temporary file was made, so the folder is still empty.
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

#ifndef _WIN32

// The mask drops the file type and keeps the permission, set-id and sticky bits. EXPECT is used
// because ASSERT cannot appear in a function that returns a value.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST_F(SystemFileTest, ReplacementKeepsTheTargetsModeOrGivesANewOneTheUsualMode) {
  const std::string kept = dir.File("kept.dat");
  WriteBytes(kept, {1});
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  ReplacementFile(kept).Commit();
  EXPECT_EQ(ModeOf(kept), 0640u);

  // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the new
  // file should get 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const std::string made = dir.File("made.dat");
  ReplacementFile(made).Commit();
  EXPECT_EQ(ModeOf(made), 0666u & ~mask);
}

TEST_F(SystemFileTest, ReplacementFollowsALinkAndKeepsIt) {
  const std::string real = dir.File("real.dat");
  const std::string link = dir.File("link.dat");
  WriteBytes(real, {1});
  fs::create_symlink(real, link);
  ReplacementFile replacement(link);
  const std::uint8_t bytes[] = {5};
  replacement.File().Write(bytes);
  replacement.Commit();
  // Renaming over the name as given would have put a plain file where the link was and left
  // real.dat with its old byte.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), Bytes{5});
}

// As root a rename would turn even /dev/null into a plain file.
TEST_F(SystemFileTest, OnlyARegularFileIsReplaced) {
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  const std::string folder = dir.File("folder");
  fs::create_directory(folder);
  const std::string link = dir.File("to-pipe");
  fs::create_symlink(pipe, link);
  // The link is judged by the pipe it leads to, yet the message names the link, as the user gave
  // it.
  for (const std::string& path : {pipe, folder, link}) {
    EXPECT_EQ(FailureOf([&] { ReplacementFile replacement(path); }),
              path + ": not a regular file, so it cannot be replaced");
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_symlink(link));

  // A link to nothing is refused although a new target is allowed by default, so no file appears
  // at the place it points to.
  const std::string dangling = dir.File("dangling");
  fs::create_symlink(dir.File("nothing"), dangling);
  EXPECT_EQ(FailureOf([&] { ReplacementFile replacement(dangling); }),
            dangling + ": File not found.");
  // The four are the pipe, the folder and the two links; a fifth would be a temporary file or the
  // dangling link's target.
  EXPECT_EQ(Others().size(), 4u);
}

TEST_F(SystemFileTest, AFailedRenameLeavesNoTemporary) {
  const std::string path = dir.File("x.dat");
  {
    // The inner scope makes the destructor, which removes the temporary file after a failed
    // Commit, run before the folder is listed.
    ReplacementFile replacement(path);
    // Something else takes the name meanwhile: a folder that is not empty.
    fs::create_directory(path);
    WriteBytes(path + "/inside", {1});
    EXPECT_EQ(FailureOf([&] { replacement.Commit(); }), path + ": I/O error 21.");
  }
  EXPECT_EQ(Others("x.dat"), std::vector<std::string>{});
}

// As root, file modes do not stop writes; an unprivileged child sees them.
TEST_F(SystemFileTest, WhatTheEditorCouldNotSaveIntoIsNotReplaced) {
  // The child must be able to create files here, so that the refusal for read-only.dat comes from
  // that file's own mode and not from the folder.
  fs::permissions(dir.Path(), fs::perms::all);
  const std::string readOnly = dir.File("read-only.dat");
  WriteBytes(readOnly, {1, 2});
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  const std::string lockedFolder = dir.File("locked");
  fs::create_directory(lockedFolder);
  // The folder can be entered and listed, but no entry can be added, so the failure comes when the
  // new file is to be created in it.
  ASSERT_EQ(::chmod(lockedFolder.c_str(), 0555), 0);

  const std::string result = welinor::test::RunInChild([&] {
    if (!welinor::test::DropToNobody()) return std::string("cannot drop root");
    std::string seen;
    std::uint8_t byte[1];
    // Reading needs no write access, so this first step succeeds and contributes "1|" for the
    // single byte read.
    seen += std::to_string(SystemFile::OpenForReading(readOnly).Read(byte)) + "|";
    seen += FailureOf([&] { SystemFile::OpenForUpdate(readOnly); }) + "|";
    seen += FailureOf([&] { ReplacementFile replacement(readOnly); }) + "|";
    seen += FailureOf([&] { ReplacementFile replacement(lockedFolder + "/new.dat"); });
    return seen;
  });
  EXPECT_EQ(result, "1|" + readOnly + ": File access denied.|" + readOnly +
                        ": File access denied.|" + lockedFolder + "/new.dat: File access denied.");
  EXPECT_EQ(ReadBytes(readOnly), (Bytes{1, 2}));
  EXPECT_EQ(Others("read-only.dat"), std::vector<std::string>{"locked"});
}

TEST_F(SystemFileTest, RunningOutOfDescriptorsIsReported) {
  const std::string path = dir.File("a.dat");
  WriteBytes(path, {1});
  const std::string result = welinor::test::RunInChild([&] {
    // The sanitizer's first check of a type needs descriptors of its own.
    SystemFile::OpenForReading(path).Close();
    FailureOf([] { throw FileFailure("x", 4); });
    // The limit is one above the highest number allowed, so 0, 1 and 2 remain usable and the next
    // open fails. It is set in the child, which leaves the tests that follow unaffected.
    const rlimit limit{3, 3};  // the three standard streams and nothing more
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
    // b.dat does not exist, so the second failure comes from opening its folder, and the message
    // still names the target.
    return FailureOf([&] { SystemFile::OpenForReading(path); }) + "|" +
           FailureOf([&] { ReplacementFile replacement(dir.File("b.dat")); });
  });
  EXPECT_EQ(result,
            path + ": Too many open files.|" + dir.File("b.dat") + ": Too many open files.");
}

#endif  // _WIN32

}  // namespace
}  // namespace welinor::cli
