#pragma once

#include "cli/subcommands.h"

namespace welinor::cli {

// What RunCommandLine returns when standard output is a pipe that nothing reads any
// more: what a shell shows for a program ended by SIGPIPE, as cat is. Windows has
// no such signal, and its programs end with a failure.
#ifdef _WIN32
inline constexpr int ReaderGoneStatus = 1;
#else
inline constexpr int ReaderGoneStatus = 128 + 13;
#endif

// The whole program behind main(): parses the arguments, runs the command and
// reports what went wrong. Returns the exit status: 0 done, 1 failed, 2 wrong usage,
// or ReaderGoneStatus, quietly.
int RunCommandLine(int argc, const char* const* argv, Console& console) noexcept;

}  // namespace welinor::cli
