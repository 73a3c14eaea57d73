#pragma once

#include <stdexcept>
#include <string>

namespace welinor::cli {

// A command that could not do its work. The message names what failed and goes to
// standard error; the exit status is 1.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Arguments the command line cannot act on. The exit status is 2, with a hint.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "NAME: Message." with the editor's message for the element file's error `code`;
// a code the editor only numbers gets the system's words for it beside the number.
Failure FileFailure(const std::string& name, int code);

// The system's own words for its error `code` (an errno on POSIX, a Win32 code on
// Windows), without a closing full stop; empty when it has none.
std::string SystemErrorText(int code);

}  // namespace welinor::cli
