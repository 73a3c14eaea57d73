#include "cli/failure.h"

#include "storage/io_error.h"

namespace welinor::cli {

namespace {

std::string Named(const std::string& name, const std::string& message) {
  return name.empty() ? message : name + ": " + message;
}

}  // namespace

std::string FailureText(const std::exception& error) {
  if (const auto* failed = dynamic_cast<const IoError*>(&error)) {
    const std::string message = failed->what();
    if (message == "I/O error " + std::to_string(failed->Code())) {
      const std::string words = SystemErrorText(failed->Code());
      // A closing parenthesis gets no full stop from MessageWithFullStop.
      if (!words.empty()) return Named(failed->Path(), message + " (" + words + ").");
    }
    return Named(failed->Path(), MessageWithFullStop(message));
  }
  if (const auto* refused = dynamic_cast<const ReplacementRefused*>(&error))
    return Named(refused->Path(), refused->what());
  return error.what();
}

bool IsReaderGone(const std::exception& error) {
  const auto* failed = dynamic_cast<const IoError*>(&error);
  return failed != nullptr && IsBrokenPipe(*failed);
}

}  // namespace welinor::cli
