#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace welinor {

// Error codes of the element file beside the operating system's own.
inline constexpr int IoErrorFileNotFound = 2;
inline constexpr int IoErrorInvalidFilename = 3;
inline constexpr int IoErrorTooManyOpenFiles = 4;
inline constexpr int IoErrorAccessDenied = 5;
inline constexpr int IoErrorReadBeyondEnd = 100;
inline constexpr int IoErrorDiskFull = 101;

// The user-facing message for an error code ("File not found", "I/O error 28", ...).
std::string IoErrorMessage(int code);

// A failed file operation. The message is the failure alone, as the editor shows
// it; the path names the file, as it was opened or named by the caller where the
// file has no name of its own ("standard input"), and is empty where none was given.
class IoError : public std::runtime_error {
 public:
  explicit IoError(int code);
  // The system's own code with a message of its own: on POSIX the codes 3, 4, 5,
  // 100 and 101 are also system errors (EIO is 5) that mean something else.
  IoError(int code, const std::string& message);
  IoError(int code, const std::string& message, std::string path);
  int Code() const noexcept { return code_; }
  const std::string& Path() const noexcept { return path_; }

 private:
  int code_;
  std::string path_;
};

// A file left as it is because replacing or writing it would do harm; the message
// says why, and the path, where given, names the file as IoError's does.
class ReplacementRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ReplacementRefused(const std::string& why, std::string path)
      : std::runtime_error(why), path_(std::move(path)) {}
  const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
};

// Why a file that another program changed since it was read is left alone.
inline constexpr const char* ChangedMeanwhile =
    "changed by another program meanwhile; left as that program made it, and nothing was "
    "written";

// Why a file another program holds a lock on is left alone.
inline constexpr const char* HeldByAnother =
    "another program holds a lock on it; left as it is, and nothing was written";

// A failure's message as the user sees it: a full stop is added unless the
// message already ends in "." or a character that sorts before it.
std::string MessageWithFullStop(std::string_view message);

// The system's own words for its error `code` (an errno on POSIX, a Win32 code on
// Windows), without a closing full stop; empty when it has none.
std::string SystemErrorText(int code);

// Whether a write failed because nothing reads the pipe any more (EPIPE on POSIX).
bool IsBrokenPipe(const IoError& error);

}  // namespace welinor
