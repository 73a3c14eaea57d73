#include "storage/replacement_file.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "storage/io_error.h"
#include "tests/support/native_file_fixture.h"
#include "tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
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
#endif  // _WIN32

}  // namespace
}  // namespace welinor
