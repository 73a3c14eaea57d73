#include "storage/element_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include "tests/support/test_support.h"

namespace welinor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::NamesIn;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// What an operation came to: "ok", or the I/O error's code and message.
std::string Outcome(const std::function<void()>& operation) {
  try {
    operation();
    return "ok";
  } catch (const IoError& error) {
    return std::to_string(error.Code()) + " " + error.what();
  } catch (const ReplacementRefused& error) {
    return std::string("refused: ") + error.what();
  }
}

[[maybe_unused]] const std::string NotRegular =
    "refused: not a regular file, so it cannot be replaced";

TElement Filled(std::uint8_t byte) {
  TElement element{};
  std::fill(element.begin(), element.end(), byte);
  return element;
}

// Bytes that differ from their neighbours, so a misplaced element shows.
Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 1025 + 1);
  return bytes;
}

TElement ElementOf(const Bytes& bytes, std::size_t index) {
  TElement element{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(index * ElementSize), ElementSize,
              element.begin());
  return element;
}

// The Open command's loop: every element in file order.
std::vector<TElement> ReadAll(const std::string& path) {
  ElementFile file = ElementFile::OpenExisting(path);
  std::vector<TElement> elements;
  for (std::uint64_t i = 0; !file.AtEnd(); ++i) {
    file.Seek(i);
    elements.push_back(file.Read());
  }
  file.Close();
  return elements;
}

class ElementFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
  const std::string path_ = dir_.File("elements.dat");
};

TEST(IoErrorMessage, TextForEveryCode) {
  const std::vector<std::pair<int, std::string>> table = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {0, "I/O error 0"},
      {1, "I/O error 1"},
      {6, "I/O error 6"},
      {28, "I/O error 28"},
      {99, "I/O error 99"},
      {102, "I/O error 102"},
      {112, "I/O error 112"},
      {-1, "I/O error -1"},
  };
  for (const auto& [code, message] : table) {
    EXPECT_EQ(IoErrorMessage(code), message);
    const IoError error(code);
    EXPECT_EQ(error.Code(), code);
    EXPECT_EQ(std::string(error.what()), message);
  }
  // The event loop catches what the commands let through as standard exceptions.
  EXPECT_THROW(throw IoError(2), std::runtime_error);
}

TEST_F(ElementFileTest, CreateMakesAnEmptyFile) {
  ElementFile file = ElementFile::Create(path_);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.AtEnd());
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(fs::file_size(path_), 0u);
}

TEST_F(ElementFileTest, CreateEmptiesAnExistingFile) {
  WriteBytes(path_, Pattern(3 * ElementSize + 5));
  ElementFile file = ElementFile::Create(path_);
  EXPECT_EQ(fs::file_size(path_), 0u);
  EXPECT_TRUE(file.AtEnd());
  file.Write(Filled('a'));
  file.Close();
  EXPECT_EQ(ReadBytes(path_), Bytes(ElementSize, 'a'));
}

TEST_F(ElementFileTest, OpenExistingNeverCreates) {
  EXPECT_EQ(Outcome([&] { ElementFile::OpenExisting(path_); }), "2 File not found");
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(ElementFileTest, OpenExistingNeverShortens) {
  const Bytes before = Pattern(2 * ElementSize + 1);
  WriteBytes(path_, before);
  ElementFile file = ElementFile::OpenExisting(path_);
  EXPECT_EQ(fs::file_size(path_), before.size());
  file.Seek(0);
  file.Write(Filled('z'));
  file.Close();

  Bytes expected = before;
  std::fill_n(expected.begin(), ElementSize, 'z');
  EXPECT_EQ(ReadBytes(path_), expected);
}

TEST_F(ElementFileTest, ElementCountComesFromTheSizeAlone) {
  const std::vector<std::pair<std::size_t, std::uint64_t>> table = {
      {0, 0}, {1, 0}, {1024, 0}, {1025, 1}, {2049, 1}, {2050, 2}, {2051, 2}, {3075, 3}, {3076, 3},
  };
  for (const auto& [size, count] : table) {
    SCOPED_TRACE(size);
    const Bytes bytes = Pattern(size);
    WriteBytes(path_, bytes);
    ElementFile file = ElementFile::OpenExisting(path_);
    EXPECT_EQ(file.ElementCount(), count);
    EXPECT_EQ(file.AtEnd(), count == 0);
    file.Close();

    const std::vector<TElement> elements = ReadAll(path_);
    ASSERT_EQ(elements.size(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(elements[i], ElementOf(bytes, i)) << i;
  }
}

TEST_F(ElementFileTest, ReadAndWriteMoveOnByOneElement) {
  const Bytes bytes = Pattern(3 * ElementSize);
  WriteBytes(path_, bytes);
  ElementFile file = ElementFile::OpenExisting(path_);
  EXPECT_EQ(file.Read(), ElementOf(bytes, 0));
  EXPECT_EQ(file.Read(), ElementOf(bytes, 1));
  EXPECT_FALSE(file.AtEnd());
  EXPECT_EQ(file.Read(), ElementOf(bytes, 2));
  EXPECT_TRUE(file.AtEnd());

  file.Seek(1);
  file.Write(Filled('b'));
  file.Write(Filled('c'));
  EXPECT_TRUE(file.AtEnd());
  file.Seek(0);
  EXPECT_FALSE(file.AtEnd());
  EXPECT_EQ(file.Read(), ElementOf(bytes, 0));
  EXPECT_EQ(file.Read(), Filled('b'));
  EXPECT_EQ(file.Read(), Filled('c'));
  EXPECT_EQ(fs::file_size(path_), bytes.size());
}

TEST_F(ElementFileTest, WritingPastTheEndExtendsTheFile) {
  ElementFile file = ElementFile::Create(path_);
  file.Seek(3);
  EXPECT_TRUE(file.AtEnd());
  file.Write(Filled('d'));
  EXPECT_TRUE(file.AtEnd());
  EXPECT_EQ(file.ElementCount(), 4u);
  file.Seek(2);
  EXPECT_FALSE(file.AtEnd());
  file.Close();

  Bytes expected(4 * ElementSize, 0);
  std::fill(expected.begin() + 3 * ElementSize, expected.end(), 'd');
  EXPECT_EQ(ReadBytes(path_), expected);
}

TEST_F(ElementFileTest, SharedWithOtherOpenFiles) {
  WriteBytes(path_, Pattern(ElementSize));
  ElementFile first = ElementFile::OpenExisting(path_);
  ElementFile second = ElementFile::OpenExisting(path_);

  first.Write(Filled('1'));
  EXPECT_EQ(second.Read(), Filled('1'));
  EXPECT_EQ(ReadBytes(path_), Bytes(ElementSize, '1'));

  // Another program appends while both are open; the count follows the size at once.
  {
    std::ofstream other(path_, std::ios::binary | std::ios::app);
    other << std::string(ElementSize, '2');
    ASSERT_TRUE(other.flush());
  }
  EXPECT_EQ(first.ElementCount(), 2u);
  EXPECT_FALSE(second.AtEnd());
  EXPECT_EQ(second.Read(), Filled('2'));
}

struct PathCase {
  std::string name;
  std::function<void(const TempDir&)> operation;
  std::string outcome;
};

void ExpectPathOutcomes(const std::vector<PathCase>& cases) {
  TempDir dir;
  WriteBytes(dir.File("regular.dat"), Pattern(10));
  fs::create_directory(dir.File("folder.dat"));
  for (const PathCase& c : cases) {
    const std::string outcome = Outcome([&] { c.operation(dir); });
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir.File("missing.dat")));
  EXPECT_EQ(ReadBytes(dir.File("regular.dat")), Pattern(10));
}

TEST(ElementFilePath, Faults) {
  ExpectPathOutcomes({
      {"missing file", [](const TempDir& d) { ElementFile::OpenExisting(d.File("missing.dat")); },
       "2 File not found"},
      {"missing folder, open",
       [](const TempDir& d) { ElementFile::OpenExisting(d.File("no-such-folder/a.dat")); },
       "3 Invalid filename"},
      {"missing folder, create",
       [](const TempDir& d) { ElementFile::Create(d.File("no-such-folder/a.dat")); },
       "3 Invalid filename"},
      {"through a file, open",
       [](const TempDir& d) { ElementFile::OpenExisting(d.File("regular.dat/a.dat")); },
       "3 Invalid filename"},
      {"through a file, create",
       [](const TempDir& d) { ElementFile::Create(d.File("regular.dat/a.dat")); },
       "3 Invalid filename"},
  });
}

TEST(ElementFilePath, OtherRefusalsKeepTheSystemsCode) {
  const std::string longName = std::string(300, 'n') + ".dat";
  // Never cut at the zero: that would open, or empty, another file.
  const std::string zeroName = "regular.dat" + std::string(1, '\0') + "x";
#ifdef _WIN32
  ExpectPathOutcomes({
      {"a folder", [](const TempDir& d) { ElementFile::OpenExisting(d.File("folder.dat")); },
       "5 File access denied"},
      // Refused before it is opened: Windows would say 123 or 206 depending on its
      // version, wine 2, as if the file were missing.
      {"name too long", [&](const TempDir& d) { ElementFile::Create(d.File(longName)); },
       "206 the name is too long for the file system"},
      {"zero in the name", [&](const TempDir& d) { ElementFile::Create(d.File(zeroName)); },
       "123 I/O error 123"},
  });
#else
  ExpectPathOutcomes({
      {"a folder", [](const TempDir& d) { ElementFile::OpenExisting(d.File("folder.dat")); },
       "21 I/O error 21"},
      {"name too long", [&](const TempDir& d) { ElementFile::Create(d.File(longName)); },
       "36 I/O error 36"},
      {"zero in the name", [&](const TempDir& d) { ElementFile::Create(d.File(zeroName)); },
       "22 I/O error 22"},
  });
#endif
}

TEST_F(ElementFileTest, HoldsNoLock) {
#ifdef _WIN32
  GTEST_SKIP() << "wine's share modes do not bind native Linux programs; WindowsFileTest covers "
                  "sharing";
#else
  WriteBytes(path_, Pattern(ElementSize));
  ElementFile file = ElementFile::OpenExisting(path_);
  const int other = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  const Bytes written(ElementSize, '3');
  EXPECT_EQ(::pwrite(other, written.data(), written.size(), 0), static_cast<ssize_t>(ElementSize));
  EXPECT_EQ(file.Read(), Filled('3'));
  ::close(other);
#endif
}

TEST_F(ElementFileTest, TooManyOpenFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no per-process limit on open files to lower";
#else
  WriteBytes(path_, Pattern(ElementSize));
  const std::string outcome = test::RunInChild([&] {
    // The sanitizer's first type check of an IoError needs descriptors of its own.
    Outcome([] { throw IoError(IoErrorTooManyOpenFiles); });
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0) return std::string("setrlimit failed");
    return Outcome([&] { ElementFile::OpenExisting(path_); }) + "; " +
           Outcome([&] { ElementFile::Create(path_); });
  });
  EXPECT_EQ(outcome, "4 Too many open files; 4 Too many open files");
  EXPECT_EQ(ReadBytes(path_), Pattern(ElementSize));
#endif
}

TEST_F(ElementFileTest, AccessDeniedToAnUnprivilegedUser) {
  const std::string readOnly = dir_.File("read-only.dat");
  const std::string writable = dir_.File("writable.dat");
  WriteBytes(readOnly, Pattern(ElementSize));
  WriteBytes(writable, Pattern(ElementSize));
  fs::permissions(readOnly, fs::perms(0444));
#ifdef _WIN32
  // The read-only attribute refuses writers whoever they are; there is no folder
  // counterpart, as Windows ignores that attribute on folders.
  if (std::ofstream(readOnly, std::ios::app).is_open())
    GTEST_SKIP() << "read-only files are writable here (wine run as root ignores file modes)";
  const std::string outcome =
      Outcome([&] { ElementFile::OpenExisting(readOnly); }) + "; " +
      Outcome([&] { ElementFile::Create(readOnly); }) + "; " +
      Outcome([&] { ElementFile::OpenExisting(writable).Write(Filled('w')); });
  EXPECT_EQ(outcome, "5 File access denied; 5 File access denied; ok");
#else
  // The folder must be reachable by that user; what it holds decides the outcome.
  fs::permissions(dir_.Path(), fs::perms(0755));
  const std::string lockedFolder = dir_.File("locked");
  fs::permissions(writable, fs::perms(0666));
  fs::create_directory(lockedFolder);
  fs::permissions(lockedFolder, fs::perms(0555));

  const std::string outcome = test::RunInChild([&] {
    if (!test::DropToNobody()) return std::string("cannot drop privileges");
    return Outcome([&] { ElementFile::OpenExisting(readOnly); }) + "; " +
           Outcome([&] { ElementFile::Create(readOnly); }) + "; " +
           Outcome([&] { ElementFile::Create(lockedFolder + "/new.dat"); }) + "; " +
           Outcome([&] { ElementFile::OpenExisting(writable).Write(Filled('w')); });
  });
  EXPECT_EQ(outcome, "5 File access denied; 5 File access denied; 5 File access denied; ok");
  EXPECT_FALSE(fs::exists(lockedFolder + "/new.dat"));
#endif
  EXPECT_EQ(ReadBytes(readOnly), Pattern(ElementSize));
  EXPECT_EQ(ReadBytes(writable), Bytes(ElementSize, 'w'));
}

TEST_F(ElementFileTest, FileCutShortBeforeRead) {
  for (const std::uintmax_t cutTo :
       {std::uintmax_t{ElementSize + 100}, std::uintmax_t{ElementSize}, std::uintmax_t{0}}) {
    SCOPED_TRACE(cutTo);
    WriteBytes(path_, Pattern(2 * ElementSize));
    ElementFile file = ElementFile::OpenExisting(path_);
    file.Seek(1);
    ASSERT_FALSE(file.AtEnd());

    // Through another handle, as another program would.
    fs::resize_file(path_, cutTo);

    EXPECT_EQ(Outcome([&] { file.Read(); }), "100 Read beyond end of file");
  }
}

TEST_F(ElementFileTest, ShortWriteAtTheFileSizeLimit) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to make a short write real";
#else
  // A limit that falls inside the second element: the system takes part of it.
  constexpr rlim_t Limit = 1500;
  const std::string outcome = test::RunInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{Limit, Limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
    ElementFile file = ElementFile::Create(path_);
    std::string result = Outcome([&] { file.Write(Filled('a')); });
    result += "; " + Outcome([&] { file.Write(Filled('b')); });
    // Wholly past the limit the system refuses outright, with its own code.
    result += "; " + Outcome([&] {
                file.Seek(2);
                file.Write(Filled('c'));
              });
    return result;
  });
  EXPECT_EQ(outcome, "ok; 101 Disk full; 27 I/O error 27");

  // What was written before the failure stays.
  Bytes expected(Limit, 'b');
  std::fill_n(expected.begin(), ElementSize, 'a');
  EXPECT_EQ(ReadBytes(path_), expected);
#endif
}

TEST(ElementFile, FullDeviceReportsTheSystemsCode) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses every device before writing to it "
                  "(ElementFileWindowsNames.DevicesAreRefusedAndNothingIsWritten)";
#endif
  std::optional<ElementFile> file;
  try {
    file.emplace(ElementFile::OpenExisting(test::FullDevicePath()));
  } catch (const IoError& error) {
    GTEST_SKIP() << "no full device at " << test::FullDevicePath() << ": " << error.what();
  }
#ifdef _WIN32
  EXPECT_EQ(Outcome([&] { file->Write(Filled('x')); }), "112 I/O error 112");
#else
  EXPECT_EQ(Outcome([&] { file->Write(Filled('x')); }), "28 I/O error 28");
#endif
}

TEST_F(ElementFileTest, DescriptorIsReleased) {
#ifdef _WIN32
  GTEST_SKIP() << "handles cannot be counted under wine; "
                  "WindowsFileTest.HandleIsReleasedOnEveryWayOut checks release";
#else
  const std::size_t before = test::OpenDescriptorCount();
  {
    ElementFile file = ElementFile::Create(path_);
    file.Write(Filled('a'));
    EXPECT_EQ(test::OpenDescriptorCount(), before + 1);
  }
  EXPECT_EQ(test::OpenDescriptorCount(), before);

  {  // after a failed operation, as when a command stops on an error
    ElementFile file = ElementFile::OpenExisting(path_);
    file.Seek(5);
    EXPECT_EQ(Outcome([&] { file.Read(); }), "100 Read beyond end of file");
  }
  EXPECT_EQ(test::OpenDescriptorCount(), before);

  if (fs::exists("/dev/full")) {
    ElementFile file = ElementFile::OpenExisting("/dev/full");
    EXPECT_NE(Outcome([&] { file.Write(Filled('x')); }), "ok");
  }
  EXPECT_EQ(test::OpenDescriptorCount(), before);

  EXPECT_NE(Outcome([&] { ElementFile::OpenExisting(dir_.File("missing.dat")); }), "ok");
  EXPECT_EQ(test::OpenDescriptorCount(), before);

  {  // Close releases at once; closing again and destroying afterwards do nothing more
    ElementFile file = ElementFile::OpenExisting(path_);
    file.Close();
    EXPECT_EQ(test::OpenDescriptorCount(), before);
    file.Close();
  }
  EXPECT_EQ(test::OpenDescriptorCount(), before);

  {  // assigning over an open file releases the old one
    ElementFile file = ElementFile::OpenExisting(path_);
    file = ElementFile::OpenExisting(path_);
    EXPECT_EQ(test::OpenDescriptorCount(), before + 1);
  }
  EXPECT_EQ(test::OpenDescriptorCount(), before);
#endif
}

// Replacing a file: the new elements take the target's place whole or not at all.

#ifndef _WIN32
fs::perms NewFilePermissions() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return fs::perms(0666 & ~mask);
}
#endif

TEST_F(ElementFileTest, ReplacementTakesTheTargetsPlaceOnlyOnCommit) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "existing target" : "new target");
    fs::remove(path_);
    if (exists) {
      WriteBytes(path_, Pattern(3 * ElementSize));
      fs::permissions(path_, fs::perms(0640));
    }
    ElementFile file = ElementFile::CreateReplacing(path_);
    EXPECT_TRUE(file.AtEnd());
    file.Write(Filled('n'));
    // Meanwhile the target is as it was. The new elements sit beside it, on Linux
    // in a file without a name, on Windows in one marked to go when closed.
#ifdef _WIN32
    EXPECT_EQ(NamesIn(dir_.Path()).size(), exists ? 2u : 1u);
#else
    EXPECT_EQ(NamesIn(dir_.Path()).size(), exists ? 1u : 0u);
    EXPECT_EQ(welinor::test::UnnamedFilesHeld(dir_.Path()), 1);
#endif
    if (exists)
      EXPECT_EQ(ReadBytes(path_), Pattern(3 * ElementSize));
    else
      EXPECT_FALSE(fs::exists(path_));

    file.Commit();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadBytes(path_), Bytes(ElementSize, 'n'));
    EXPECT_EQ(NamesIn(dir_.Path()), std::vector<std::string>{"elements.dat"});
#ifndef _WIN32
    EXPECT_EQ(fs::status(path_).permissions(), exists ? fs::perms(0640) : NewFilePermissions());
#endif
  }
}

#ifndef _WIN32
// The editor saves on its window's thread, so it does not wait for another
// program's lock: Save-as refuses at once and may be tried again.
TEST_F(ElementFileTest, ReplacementOfAFileAnotherProgramLocksRefusesAtOnce) {
  WriteBytes(path_, Pattern(2 * ElementSize));
  const int other = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  {
    ElementFile file = ElementFile::CreateReplacing(path_);
    file.Write(Filled('n'));
    try {
      file.Commit();
      ADD_FAILURE() << "committed";
    } catch (const ReplacementRefused& error) {
      EXPECT_EQ(MessageWithFullStop(error.what()),
                "another program holds a lock on it; left as it is, and nothing was written.");
    }
  }
  EXPECT_EQ(ReadBytes(path_), Pattern(2 * ElementSize));
  EXPECT_EQ(NamesIn(dir_.Path()), std::vector<std::string>{"elements.dat"});
  ::close(other);
  ElementFile again = ElementFile::CreateReplacing(path_);
  again.Write(Filled('n'));
  again.Commit();
  EXPECT_EQ(ReadBytes(path_), Bytes(ElementSize, 'n'));
}
#endif

TEST_F(ElementFileTest, ReplacementNotCommittedLeavesNothingBehind) {
  for (const bool exists : {true, false}) {
    for (const bool closed : {true, false}) {
      SCOPED_TRACE(std::string(exists ? "existing target" : "new target") +
                   (closed ? ", closed" : ", dropped"));
      fs::remove(path_);
      if (exists) WriteBytes(path_, Pattern(2 * ElementSize));
      {
        ElementFile file = ElementFile::CreateReplacing(path_);
        file.Write(Filled('n'));
        if (closed) file.Close();
      }
      if (exists)
        EXPECT_EQ(ReadBytes(path_), Pattern(2 * ElementSize));
      else
        EXPECT_FALSE(fs::exists(path_));
      EXPECT_EQ(NamesIn(dir_.Path()).size(), exists ? 1u : 0u);
    }
  }
}

// The temporary name is made from the target's, but never passes the limit of 255
// on one name, whatever the target's name.
TEST_F(ElementFileTest, ReplacementOfNamesUpToTheLimit) {
  std::vector<std::string> names = {"a", std::string(246, 'n'), std::string(247, 'n'),
                                    std::string(255, 'n')};
#ifndef _WIN32
  // Bytes on Linux, where a cut inside a letter would leave a broken name.
  std::string twoByteLetters;
  for (int i = 0; i < 127; ++i) twoByteLetters += "\xC5\xBC";  // ż
  names.push_back(twoByteLetters + "a");
  std::string threeByteLetters;
  for (int i = 0; i < 85; ++i) threeByteLetters += "\xE2\x82\xAC";  // €
  names.push_back(threeByteLetters);
#endif
  for (const std::string& name : names) {
    for (const bool exists : {true, false}) {
      SCOPED_TRACE(std::to_string(name.size()) + " bytes" + (exists ? ", existing" : ", new"));
      const std::string path = dir_.File(name);
      if (exists) WriteBytes(path, Pattern(ElementSize));
      ElementFile file = ElementFile::CreateReplacing(path);
      file.Write(Filled('l'));
      file.Commit();
      EXPECT_EQ(ReadBytes(path), Bytes(ElementSize, 'l'));
      EXPECT_EQ(NamesIn(dir_.Path()).size(), 1u);
      fs::remove(path);
    }
  }
}

// A device in the target's place would cease to be one if a file were renamed over
// it, so it is written where it is, as the bound file is; a pipe is left alone.
TEST_F(ElementFileTest, ReplacementOfWhatIsNoRegularFileWritesInPlace) {
#ifdef _WIN32
  // A name can stand for a device on Windows that a file of that name would never
  // reach, so every device is refused (ElementFileWindowsNames).
  EXPECT_EQ(Outcome([&] { ElementFile::CreateReplacing(test::FullDevicePath()); }), NotRegular);
  EXPECT_EQ(Outcome([&] { ElementFile::CreateReplacing("Z:\\dev\\null"); }), NotRegular);
#else
  const std::string full = test::FullDevicePath();
  const std::string null = "/dev/null";
  const std::string fullOutcome = "28 I/O error 28";
  try {
    ElementFile::OpenExisting(full).Close();
    ElementFile::OpenExisting(null).Close();
  } catch (const IoError& error) {
    GTEST_SKIP() << "no devices at " << full << " and " << null << ": " << error.what();
  }
  EXPECT_EQ(Outcome([&] { ElementFile::CreateReplacing(full).Write(Filled('x')); }), fullOutcome);
  // The null device takes everything and keeps nothing, so there is nothing to force.
  EXPECT_EQ(Outcome([&] {
              ElementFile file = ElementFile::CreateReplacing(null);
              file.Write(Filled('x'));
              file.Commit();
            }),
            "ok");
  EXPECT_TRUE(fs::is_character_file(full));
  EXPECT_TRUE(fs::is_character_file(null));

  const std::string pipe = dir_.File("pipe.dat");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // Not a pipe: opening it would end the wait of a reader at its other end.
  EXPECT_EQ(Outcome([&] { ElementFile::CreateReplacing(pipe).Write(Filled('x')); }),
            "refused: a named pipe, not a file, so nothing was written");
  EXPECT_TRUE(fs::is_fifo(pipe));
  fs::create_directory(dir_.File("folder.dat"));
  EXPECT_EQ(Outcome([&] { ElementFile::CreateReplacing(dir_.File("folder.dat")); }),
            "21 I/O error 21");
  EXPECT_EQ(NamesIn(dir_.Path()), (std::vector<std::string>{"folder.dat", "pipe.dat"}));
#endif
}

TEST_F(ElementFileTest, ReplacementThroughALinkReplacesTheFileItNames) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
  WriteBytes(dir_.File("real.dat"), Pattern(2 * ElementSize));
  fs::create_symlink("real.dat", dir_.File("link.dat"));
  ElementFile file = ElementFile::CreateReplacing(dir_.File("link.dat"));
  file.Write(Filled('r'));
  file.Commit();
  EXPECT_EQ(fs::read_symlink(dir_.File("link.dat")), "real.dat");
  EXPECT_EQ(ReadBytes(dir_.File("real.dat")), Bytes(ElementSize, 'r'));

  // A link to nowhere: neither the link's place nor where it points gets a file.
  fs::create_symlink("missing.dat", dir_.File("nowhere.dat"));
  EXPECT_EQ(Outcome([&] { ElementFile::CreateReplacing(dir_.File("nowhere.dat")); }),
            "2 File not found");
  EXPECT_EQ(NamesIn(dir_.Path()),
            (std::vector<std::string>{"link.dat", "nowhere.dat", "real.dat"}));
#endif
}

#ifdef _WIN32
// Whether `outcome` is a refusal of a name with the words for what was asked.
testing::AssertionResult RefusedFor(const std::string& outcome, const std::string& asked) {
  const std::string start = "refused: ";
  if (outcome.starts_with(start) && outcome.ends_with(asked)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << outcome << " is not a refusal ending in '" << asked << "'";
}

const std::string ForOpen = ", not a file, so it cannot be opened";
const std::string ForNew = ", not a file, so nothing can be saved under this name";

// Windows gives some names to devices in every folder: opening COM1.dat for writing
// reaches the serial port, NUL takes everything and keeps nothing. Each is refused
// by every way of opening before it is opened, naming the device, and nothing
// appears anywhere. What only shows as a device once open is no regular file.
TEST(ElementFileWindowsNames, DevicesAreRefusedAndNothingIsWritten) {
  TempDir dir;
  const std::vector<std::string> names = {
      "CON",         "PRN",      "AUX",         "NUL",         "COM1",    "COM9",
      "LPT1",        "LPT9",     "COM\xC2\xB9", "LPT\xC2\xB3", "nul.dat", "Com1.dat",
      "LPT2.tar.gz", "NUL .dat", "NUL.",        "CON. .",      "CONIN$",  "CONOUT$"};
  // The element file takes UTF-8; std::filesystem would use the ANSI code page.
  const std::string folder = test::Utf8Path(dir.Path());
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    paths.push_back(name);  // in the current folder
    paths.push_back(folder + "\\" + name);
  }
  // The device namespace.
  paths.insert(paths.end(), {"\\\\.\\NUL", "\\\\.\\COM1", "\\\\.\\pipe\\welinor",
                             "\\\\?\\GLOBALROOT\\Device\\Null"});
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  const auto replace = [](const std::string& path) {
    ElementFile file = ElementFile::CreateReplacing(path);
    file.Write(Filled('x'));
    file.Commit();
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(RefusedFor(Outcome([&] { ElementFile::OpenExisting(path); }), ForOpen));
    EXPECT_TRUE(RefusedFor(Outcome([&] { ElementFile::Create(path); }), ForNew));
    EXPECT_TRUE(RefusedFor(Outcome([&] { replace(path); }), ForNew));
    EXPECT_TRUE(RefusedFor(Outcome([&] { NativeFile::OpenReadOnly(path); }), ForOpen));
    EXPECT_TRUE(
        RefusedFor(Outcome([&] { ReplacementFile(path, ReplacementFile::Target::MustExist); }),
                   ", not a file, so it cannot be replaced"));
  }
  for (const std::string& path :
       {test::FullDevicePath(), std::string("Z:\\dev\\null"), std::string("Z:\\dev\\zero")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Outcome([&] { ElementFile::OpenExisting(path); }), NotRegular);
    EXPECT_EQ(Outcome([&] { ElementFile::Create(path); }), NotRegular);
    EXPECT_EQ(Outcome([&] { replace(path); }), NotRegular);
    EXPECT_EQ(Outcome([&] { NativeFile::OpenReadOnly(path); }), NotRegular);
  }
  fs::current_path(before);
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{});
}

#endif

// Windows drops the dots and spaces that end a name, so that "kropka." would open
// or write "kropka", and "dane.\plik.dat" a file in "dane": such a name is refused
// there by every way of opening, and neither file is touched. On Linux they are
// names like any other.
TEST(ElementFileNames, ANameEndingInADotOrASpace) {
  TempDir dir;
  const Bytes old = Pattern(2 * ElementSize);
  const std::string folder = test::Utf8Path(dir.Path());
  fs::create_directory(dir.Path() / "dane");
  for (const std::string name : {"kropka", "spacja.dat", "kropka.dat"})
    WriteBytes(dir.Path() / name, old);
  const auto replace = [](const std::string& path, ReplacementFile::Target kind) {
    ReplacementFile file(path, kind);
    const std::uint8_t bytes[] = {'x'};
    file.File().Write(bytes);
    file.Commit();
  };
  const std::string separator(1, fs::path::preferred_separator);
#ifndef _WIN32
  fs::create_directory(dir.Path() / "dane.");
  fs::create_directory(dir.Path() / "dane ");
#endif
  for (const std::string& name : std::vector<std::string>{
           "kropka.", "spacja.dat ", "kropka.dat.", "kropka. .", "dane." + separator + "plik.dat",
           "dane " + separator + "plik.dat"}) {
    SCOPED_TRACE("'" + name + "'");
    const std::string path = folder + separator + name;
#ifdef _WIN32
    const std::string dropped = ", which Windows drops from names, so ";
    EXPECT_TRUE(RefusedFor(Outcome([&] { ElementFile::OpenExisting(path); }),
                           dropped + "it cannot be opened"));
    EXPECT_TRUE(RefusedFor(Outcome([&] { NativeFile::OpenReadOnly(path); }),
                           dropped + "it cannot be opened"));
    EXPECT_TRUE(RefusedFor(Outcome([&] { ElementFile::Create(path); }),
                           dropped + "nothing can be saved under this name"));
    EXPECT_TRUE(RefusedFor(Outcome([&] { replace(path, ReplacementFile::Target::MayBeNew); }),
                           dropped + "nothing can be saved under this name"));
    EXPECT_TRUE(RefusedFor(Outcome([&] { replace(path, ReplacementFile::Target::MustExist); }),
                           dropped + "it cannot be replaced"));
#else
    EXPECT_EQ(Outcome([&] { replace(path, ReplacementFile::Target::MayBeNew); }), "ok");
    EXPECT_EQ(Outcome([&] { replace(path, ReplacementFile::Target::MustExist); }), "ok");
    EXPECT_EQ(Outcome([&] { ElementFile::OpenExisting(path).Close(); }), "ok");
    EXPECT_EQ(ReadBytes(path), Bytes{'x'});
#endif
  }
  for (const std::string name : {"kropka", "spacja.dat", "kropka.dat"})
    EXPECT_EQ(ReadBytes(dir.Path() / name), old) << name;
#ifdef _WIN32
  EXPECT_EQ(NamesIn(dir.Path()),
            (std::vector<std::string>{"dane", "kropka", "kropka.dat", "spacja.dat"}));
  EXPECT_EQ(NamesIn(dir.Path() / "dane"), std::vector<std::string>{});
#endif
}

#ifdef _WIN32
// A drive's path through the device namespace names a file, and is one: written,
// replaced and read as the plain path would be.
TEST(ElementFileWindowsNames, ADrivesPathThroughTheDeviceNamespaceIsAFile) {
  TempDir dir;
  const std::string plain = test::Utf8Path(dir.Path()) + "\\d.dat";
  for (const std::string prefix : {"\\\\.\\", "\\\\?\\"}) {
    SCOPED_TRACE(prefix);
    const std::string path = prefix + plain;
    ElementFile made = ElementFile::CreateReplacing(path);
    made.Write(Filled('a'));
    made.Commit();
    ReplacementFile replaced(path, ReplacementFile::Target::MustExist);
    replaced.File().WriteAll(Bytes(ElementSize, 'b'));
    replaced.Commit();
    ElementFile opened = ElementFile::OpenExisting(path);
    EXPECT_EQ(opened.Read(), Filled('b'));
    opened.Close();
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"d.dat"});
    fs::remove(dir.Path() / "d.dat");
  }
}

// A quotation mark is one of the characters Windows keeps out of names: refused
// like the others, never taken for the end of a quoted name.
TEST(ElementFileWindowsNames, ForbiddenCharactersAreRefusedAndNothingIsWritten) {
  TempDir dir;
  for (const std::string name : {"a\"b.dat", "\"b.dat\"", "a<b.dat", "a>b.dat", "a|b.dat",
                                 "a?b.dat", "a*b.dat", "a\001b.dat", "a\037b.dat"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    EXPECT_EQ(Outcome([&] { ElementFile::OpenExisting(path); }), "123 I/O error 123");
    EXPECT_EQ(Outcome([&] { ElementFile::Create(path); }), "123 I/O error 123");
    EXPECT_EQ(Outcome([&] { ElementFile::CreateReplacing(path).Commit(); }), "123 I/O error 123");
  }
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{});
}
#endif

}  // namespace
}  // namespace welinor
