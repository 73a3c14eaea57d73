#pragma once

// A failed property is a crash to libFuzzer: it saves the input and stops.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace welinor::fuzz {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "property failed: %s\n", what.c_str());
  std::abort();
}

// Takes a plain text so that a passing check builds no message; use Fail for
// messages that need values.
inline void Require(bool holds, const char* what) {
  if (!holds) Fail(what);
}

}  // namespace welinor::fuzz
