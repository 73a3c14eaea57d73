#include "storage/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace welinor {
namespace {

TEST(MessageWithFullStopTest, AddsAFullStopAfterLettersAndDigitsOnly) {
  struct Case {
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"File not found", "File not found."},
      {"I/O error 28", "I/O error 28."},
      {"'x' is not a valid integer value", "'x' is not a valid integer value."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"trailing ", "trailing "},
      {"a,", "a,"},
      {"a-", "a-"},
      {"a/", "a/."},
      {"quoted'", "quoted'"},
      {"B\xB3\xB9", "B\xB3\xB9."},
      {"", ""},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(MessageWithFullStop(message), shown);
}

// The element file's codes and the system's share numbers (EIO is 5 on POSIX); the
// kind tells them apart, and Code() is the number either way.
TEST(IoErrorTest, AKindIsToldFromASystemCodeOfTheSameNumber) {
  const std::error_code eio(EIO, std::generic_category());
  struct Case {
    IoError error;
    IoErrorKind kind;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {IoError(IoErrorKind::System, eio, "a"), IoErrorKind::System, EIO, "I/O error 5"},
      {IoError(IoErrorKind::AccessDenied, eio, "a"), IoErrorKind::AccessDenied, 5,
       "File access denied"},
      {IoError(IoErrorKind::DiskFull, "a"), IoErrorKind::DiskFull, 101, "Disk full"},
      {IoError(IoErrorKind::System, eio, "held", "a"), IoErrorKind::System, EIO, "held"},
      {IoError(IoErrorTooManyOpenFiles), IoErrorKind::TooManyOpenFiles, 4, "Too many open files"},
      {IoError(28), IoErrorKind::System, 28, "I/O error 28"},
  };
  for (const auto& [error, kind, code, message] : cases) {
    EXPECT_EQ(error.Kind(), kind) << message;
    EXPECT_EQ(error.Code(), code) << message;
    EXPECT_EQ(error.what(), message);
  }
}

TEST(IoErrorTest, EveryFailureOfAFileIsCaughtAsOneWithItsPath) {
  for (const auto& throwIt : {+[] { throw IoError(IoErrorKind::FileNotFound, "x.dat"); },
                              +[] { throw ReplacementRefused("not a regular file", "x.dat"); }}) {
    try {
      throwIt();
      ADD_FAILURE() << "no failure";
    } catch (const FileFailure& failure) {
      EXPECT_EQ(failure.Path(), "x.dat");
    }
  }
}

}  // namespace
}  // namespace welinor
