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

IoError::IoError(int code) : std::runtime_error(IoErrorMessage(code)), code_(code) {}

IoError::IoError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

IoError::IoError(int code, const std::string& message, std::string path)
    : std::runtime_error(message), code_(code), path_(std::move(path)) {}

std::string MessageWithFullStop(std::string_view message) {
  std::string shown(message);
  if (!shown.empty() && static_cast<unsigned char>(shown.back()) > '.') shown += '.';
  return shown;
}

}  // namespace welinor
