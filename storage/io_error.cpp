#include "storage/io_error.h"

#include <utility>

namespace welinor {

std::string IoErrorMessage(int code) {
  switch (code) {
    case IoErrorFileNotFound:
      return "File not found";
    case IoErrorInvalidFilename:
      return "Invalid filename";
    case IoErrorTooManyOpenFiles:
      return "Too many open files";
    case IoErrorAccessDenied:
      return "File access denied";
    case IoErrorReadBeyondEnd:
      return "Read beyond end of file";
    case IoErrorDiskFull:
      return "Disk full";
    default:
      return "I/O error " + std::to_string(code);
  }
}

int IoErrorCode(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::FileNotFound:
      return IoErrorFileNotFound;
    case IoErrorKind::InvalidFilename:
      return IoErrorInvalidFilename;
    case IoErrorKind::TooManyOpenFiles:
      return IoErrorTooManyOpenFiles;
    case IoErrorKind::AccessDenied:
      return IoErrorAccessDenied;
    case IoErrorKind::ReadBeyondEnd:
      return IoErrorReadBeyondEnd;
    case IoErrorKind::DiskFull:
      return IoErrorDiskFull;
    case IoErrorKind::System:
      break;
  }
  return 0;
}

namespace {

IoErrorKind KindOfCode(int code) {
  for (const IoErrorKind kind :
       {IoErrorKind::FileNotFound, IoErrorKind::InvalidFilename, IoErrorKind::TooManyOpenFiles,
        IoErrorKind::AccessDenied, IoErrorKind::ReadBeyondEnd, IoErrorKind::DiskFull})
    if (IoErrorCode(kind) == code) return kind;
  return IoErrorKind::System;
}

std::string MessageOf(IoErrorKind kind, const std::error_code& system) {
  return IoErrorMessage(kind == IoErrorKind::System ? system.value() : IoErrorCode(kind));
}

}  // namespace

IoError::IoError(IoErrorKind kind, std::string path)
    : FileFailure(IoErrorMessage(IoErrorCode(kind)), std::move(path)), kind_(kind) {}

IoError::IoError(IoErrorKind kind, std::error_code system, std::string path)
    : FileFailure(kind == IoErrorKind::System ? "I/O error " + std::to_string(system.value())
                                              : MessageOf(kind, system),
                  std::move(path)),
      kind_(kind),
      system_(system) {}

IoError::IoError(IoErrorKind kind, std::error_code system, const std::string& message,
                 std::string path)
    : FileFailure(message, std::move(path)), kind_(kind), system_(system), ownMessage_(true) {}

IoError::IoError(int code)
    : FileFailure(IoErrorMessage(code)),
      kind_(KindOfCode(code)),
      system_(kind_ == IoErrorKind::System ? std::error_code(code, std::generic_category())
                                           : std::error_code()) {}

std::string MessageWithFullStop(std::string_view message) {
  std::string shown(message);
  if (!shown.empty() && static_cast<unsigned char>(shown.back()) > '.') shown += '.';
  return shown;
}

}  // namespace welinor
