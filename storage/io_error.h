#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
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

// What kind of failure an IoError is: one of the element file's own, which its codes
// above stand for, or the system's own, shown by the system's code.
enum class IoErrorKind {
  System,
  FileNotFound,
  InvalidFilename,
  TooManyOpenFiles,
  AccessDenied,
  ReadBeyondEnd,
  DiskFull,
};

// The element file's code of `kind`; 0 for System, which has none of its own.
int IoErrorCode(IoErrorKind kind);

// A failure about one file. The message is the failure alone, as the editor shows
// it; the path names the file, as it was opened or named by the caller where the
// file has no name of its own ("standard input"), and is empty where none was given.
class FileFailure : public std::runtime_error {
 public:
  explicit FileFailure(const std::string& message, std::string path = {})
      : std::runtime_error(message), path_(std::move(path)) {}
  const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
};

// A failed file operation: its kind and, where the system reported it, the system's
// own code (an errno on POSIX, a Win32 code on Windows), which is kept apart from the
// element file's codes: on POSIX EIO is 5, which means no refused access.
class IoError : public FileFailure {
 public:
  // One of the element file's own failures, with its message ("Disk full").
  explicit IoError(IoErrorKind kind, std::string path = {});
  // A call of the system failed with `system`, which is the failure `kind` (System
  // where it is none of the element file's own). The message is the kind's, or for
  // System "I/O error" and the code; `message`, where given, says more instead.
  IoError(IoErrorKind kind, std::error_code system, std::string path);
  IoError(IoErrorKind kind, std::error_code system, const std::string& message, std::string path);
  // The element file's code, or where it is none of them the system's.
  explicit IoError(int code);

  IoErrorKind Kind() const noexcept { return kind_; }
  const std::error_code& SystemCode() const noexcept { return system_; }
  // Whether the message is one of its own rather than the kind's or the code's.
  bool HasOwnMessage() const noexcept { return ownMessage_; }
  // The element file's code of the kind, or for System the system's code.
  int Code() const noexcept {
    return kind_ == IoErrorKind::System ? system_.value() : IoErrorCode(kind_);
  }

 private:
  IoErrorKind kind_;
  std::error_code system_;
  bool ownMessage_ = false;
};

// A file left as it is because replacing or writing it would do harm; the message
// says why, and the path, where given, names the file as IoError's does.
class ReplacementRefused : public FileFailure {
 public:
  using FileFailure::FileFailure;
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
bool IsBrokenPipe(const FileFailure& failure);

}  // namespace welinor
