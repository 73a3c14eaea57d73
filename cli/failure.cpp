#include "cli/failure.h"

namespace welinor::cli {

namespace {

std::string Named(const std::string& name, const std::string& message) {
  return name.empty() ? message : name + ": " + message;
}

}  // namespace

std::string FailureText(const IoError& error) {
  const std::string message = error.what();
  if (message == "I/O error " + std::to_string(error.Code())) {
    const std::string words = SystemErrorText(error.Code());
    // A closing parenthesis gets no full stop from MessageWithFullStop.
    if (!words.empty()) return Named(error.Path(), message + " (" + words + ").");
  }
  return Named(error.Path(), MessageWithFullStop(message));
}

std::string FailureText(const ReplacementRefused& error) {
  return Named(error.Path(), error.what());
}

}  // namespace welinor::cli
