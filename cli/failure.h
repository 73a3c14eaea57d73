#pragma once

#include <exception>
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

// What standard error says of `error`, before MessageWithFullStop: for a failure of
// the storage layer that names its file, "NAME: Message." with the editor's message
// for the element file's error code, and the system's words beside a code the editor
// only numbers; "NAME: why" for a refused replacement; else the message as it is.
std::string FailureText(const std::exception& error);

// Whether `error` is a write into a pipe that nothing reads any more: the reader has
// seen enough (`| head`), so nothing is said. Only standard output and standard
// error are pipes the commands write, and a note to standard error is dropped anyway.
bool IsReaderGone(const std::exception& error);

}  // namespace welinor::cli
