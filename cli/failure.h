#pragma once

#include <stdexcept>
#include <string>

#include "storage/io_error.h"

namespace welinor::cli {

// A command that could not do its work. The message names what failed and goes to
// standard error; the exit status is 1.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A write into a pipe that nothing reads any more: the reader has seen enough
// (`| head`), so nothing is said. Only standard output and standard error are pipes
// the commands write, and a note to standard error is dropped anyway.
class ReaderGone : public Failure {
 public:
  using Failure::Failure;
};

// "NAME: Message." with the editor's message for the element file's error `code`;
// a code the editor only numbers gets the system's words for it beside the number.
Failure FileFailure(const std::string& name, int code);
// The same for a failure of the storage layer, whose message tells a system code
// from an element file's code of the same number.
Failure FileFailure(const std::string& name, const IoError& error);

}  // namespace welinor::cli
