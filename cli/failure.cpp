#include "failure.h"

#include "commands.h"
#include "element_file.h"

namespace welinor::cli {

Failure FileFailure(const std::string& name, int code) {
  return Failure(name + ": " + MessageWithFullStop(IoErrorMessage(code)));
}

}  // namespace welinor::cli
