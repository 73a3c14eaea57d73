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

// What standard error says of a failure of the storage layer, which names its file,
// before MessageWithFullStop: "NAME: Message." with the editor's message for the
// element file's error code, and the system's words beside a code the editor only
// numbers; "NAME: why" for a refused replacement.
std::string FailureText(const FileFailure& failure);

}  // namespace welinor::cli
