#include "cli/failure.h"

namespace welinor::cli {

namespace {

std::string Named(const std::string& name, const std::string& message) {
  return name.empty() ? message : name + ": " + message;
}

}  // namespace

std::string FailureText(const FileFailure& failure) {
  const auto* io = dynamic_cast<const IoError*>(&failure);
  if (io == nullptr) return Named(failure.Path(), failure.what());
  const IoError& error = *io;
  const std::string message = error.what();
  if (error.Kind() == IoErrorKind::System && !error.HasOwnMessage()) {
    const std::string words = SystemErrorText(error.Code());
    // A closing parenthesis gets no full stop from MessageWithFullStop.
    if (!words.empty()) return Named(error.Path(), message + " (" + words + ").");
  }
  return Named(error.Path(), MessageWithFullStop(message));
}

}  // namespace welinor::cli
