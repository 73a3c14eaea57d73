#include "cli/failure.h"

namespace welinor::cli {

Failure FileFailure(const std::string& name, int code) { return FileFailure(name, IoError(code)); }

Failure FileFailure(const std::string& name, const IoError& error) {
  const std::string message = error.what();
  if (message == "I/O error " + std::to_string(error.Code())) {
    const std::string words = SystemErrorText(error.Code());
    // A closing parenthesis gets no full stop from MessageWithFullStop.
    if (!words.empty()) return Failure(name + ": " + message + " (" + words + ").");
  }
  return Failure(name + ": " + MessageWithFullStop(message));
}

}  // namespace welinor::cli
