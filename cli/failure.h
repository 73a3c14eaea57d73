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

// "NAME: Message." with the editor's message for the element file's error `code`.
Failure FileFailure(const std::string& name, int code);

}  // namespace welinor::cli
