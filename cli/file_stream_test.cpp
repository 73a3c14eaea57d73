#include "cli/file_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "cli/failure.h"
#include "storage/element_runs.h"
#include "storage/io_error.h"
#include "storage/native_file.h"
#include "tests/support/cli_test_support.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace welinor::cli {
namespace {

namespace fs = std::filesystem;
using test::FailureOf;

TEST(FileStreamTest, OpeningNamesTheFileWithTheEditorsMessage) {
  const welinor::test::TempDir dir;
  const std::string missing = dir.File("missing.dat");
  const std::string noFolder = dir.File("no/such.dat");
  EXPECT_EQ(FailureOf([&] { FileStream::OpenForReading(missing); }), missing + ": File not found.");
  EXPECT_EQ(FailureOf([&] { FileStream(NativeFile::OpenReadWrite(missing)); }),
            missing + ": File not found.");
  EXPECT_EQ(FailureOf([&] { FileStream::OpenForReading(noFolder); }),
            noFolder + ": Invalid filename.");
}

// The name a file was opened with stays with it: a failure long after the opening,
// and one of a stream borrowed from elsewhere, names it too.
TEST(FileStreamTest, AFailureOfAnOpenFileNamesIt) {
  const welinor::test::TempDir dir;
  const std::string path = dir.File("read-only.dat");
  welinor::test::WriteBytes(path, {1});
  const std::uint8_t byte = 2;
  NativeFile readOnly = NativeFile::OpenReadOnly(path);
#ifdef _WIN32
  const std::string refused = ": File access denied.";
#else
  const std::string refused = ": I/O error 9 (Bad file descriptor).";
#endif
  EXPECT_EQ(FailureOf([&] { FileStream::Borrowing(readOnly).Write({&byte, 1}); }), path + refused);
  EXPECT_EQ(FailureOf([&] { FileStream(std::move(readOnly)).Write({&byte, 1}); }), path + refused);
}

TEST(FileStreamTest, AReplacementNamesItsTargetInEveryFailure) {
  const welinor::test::TempDir dir;
  const std::string noFolder = dir.File("no/new.dat");
  EXPECT_EQ(FailureOf([&] { Replacement replacement(noFolder); }),
            noFolder + ": Invalid filename.");
  const std::string folder = dir.File("folder");
  fs::create_directory(folder);
  EXPECT_EQ(FailureOf([&] { Replacement replacement(folder); }),
            folder + ": not a regular file, so it cannot be replaced");
  const std::string made = dir.File("made.dat");
  Replacement replacement(made);
  welinor::test::WriteBytes(made, {6});
  EXPECT_EQ(FailureOf([&] { replacement.Commit(); }),
            made +
                ": changed by another program meanwhile; left as that program made it, "
                "and nothing was written");
}

#ifndef _WIN32
// On POSIX the element file's codes 2 to 5 are system codes too; a system's EIO is
// no refused access.
TEST(FileStreamTest, ASystemCodeIsToldFromTheElementFilesCodeOfTheSameNumber) {
  EXPECT_EQ(FailureOf([] {
              throw IoError(IoErrorKind::System, std::error_code(EIO, std::generic_category()),
                            "x");
            }),
            "x: I/O error 5 (Input/output error).");
  EXPECT_EQ(FailureOf([] { throw IoError(IoErrorKind::AccessDenied, "x"); }),
            "x: File access denied.");
}
#endif

#ifndef _WIN32

// The machinery's writer over the command line's file, as standard error tells its
// failures.
class FileStreamWriterTest : public ::testing::Test {
 protected:
  welinor::test::TempDir dir;
};

TEST_F(FileStreamWriterTest, AFullDiskIsReported) {
  FileStream file(NativeFile::OpenReadWrite("/dev/full"));
  ElementWriter writer(file, 1);
  writer.NextPlain();
  try {
    writer.Flush();
    FAIL() << "no failure";
  } catch (const IoError& error) {
    EXPECT_EQ(FailureText(error), "/dev/full: I/O error 28 (No space left on device).");
  }
}

// The system takes part of a write when the file size limit is reached; like the
// editor's element file, that is a full disk.
TEST_F(FileStreamWriterTest, AShortWriteIsAFullDisk) {
  const std::string path = dir.File("limited.dat");
  welinor::test::WriteBytes(path, {});
  const std::string result = welinor::test::RunInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{3000, 3000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
    FileStream file(NativeFile::OpenReadWrite(path));
    ElementWriter writer(file, 1);
    for (int i = 0; i < 5; ++i) writer.NextPlain();
    try {
      writer.Flush();
    } catch (const IoError& error) {
      return FailureText(error);
    }
    return std::string("no failure");
  });
  EXPECT_EQ(result, path + ": Disk full.");
}

#endif  // _WIN32

}  // namespace
}  // namespace welinor::cli
