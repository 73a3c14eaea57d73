#pragma once

#include "cli/subcommands.h"

namespace welinor::cli {

// The whole program behind main(): parses the arguments, runs the command and
// reports what went wrong. Returns the exit status: 0 done, 1 failed, 2 wrong usage.
int RunCommandLine(int argc, const char* const* argv, Console& console) noexcept;

}  // namespace welinor::cli
