#pragma once

#include "tests/support/test_only.h"

// The file the editor's commands are bound to is one for the whole process: a test
// that binds one must not hand it on to the next.

#include "editor/commands.h"

namespace welinor::test {

// No file bound from here to the end of the scope, and none after it.
class CurrentFileNameReset {
 public:
  CurrentFileNameReset() { BindFile({}); }
  CurrentFileNameReset(const CurrentFileNameReset&) = delete;
  CurrentFileNameReset& operator=(const CurrentFileNameReset&) = delete;
  ~CurrentFileNameReset() { BindFile({}); }
};

}  // namespace welinor::test
