#include "cli/failure.h"

#include "editor/commands.h"
#include "storage/element_file.h"

namespace welinor::cli {

Failure FileFailure(const std::string& name, int code) {
  std::string message = IoErrorMessage(code);
  if (message == "I/O error " + std::to_string(code)) {
    const std::string words = SystemErrorText(code);
    // A closing parenthesis gets no full stop from MessageWithFullStop.
    if (!words.empty()) return Failure(name + ": " + message + " (" + words + ").");
  }
  return Failure(name + ": " + MessageWithFullStop(message));
}

}  // namespace welinor::cli
