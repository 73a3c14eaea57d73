#pragma once

#include <string>

#include "cli/subcommands.h"

namespace welinor::cli {

struct MergeOptions {
  std::string base;    // git's %O: the common ancestor, empty when both sides added the file
  std::string ours;    // %A: the current version, where the result goes
  std::string theirs;  // %B: the other branch's version
};

// A three-way merge of element files, element by element, as git's merge driver:
// each file read under its own key (found), the key merged as an element is, and
// every element taken from the side that changed it. Elements that do not look
// intact and the trailing bytes compare as bytes. Clean: the result replaces `ours`
// and StatusHolds is returned. Otherwise `ours` is left as it was, every conflict is
// told on standard output and StatusFailed is returned.
int MergeElementFiles(const MergeOptions& options, Console& console);

}  // namespace welinor::cli
