#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/subcommands.h"

namespace welinor::cli {

struct EditOptions {
  std::string file;
  std::optional<std::int32_t> key;  // found as the editor finds it when left out
};

// The elements as escaped lines in a temporary file of a private folder, handed to
// the user's editor ($VISUAL, else $EDITOR, else the system's plain one); once it
// ends well, only the elements whose text changed are written and the lines added
// become elements at the end, the file replaced whole. Whenever nothing is written
// the text is kept and its path told. Returns the exit status.
int EditElements(const EditOptions& options, Console& console);

struct PackOntoOptions {
  std::string file;   // "-" is standard output
  std::string input;  // standard input when empty or "-"
  std::string onto;   // the file the lines were listed from
  std::optional<std::int32_t> key;
  LineFormat format;
  bool checkOnly = false;
};

// pack with edit's guard: every element whose text is unchanged is taken from
// `onto` byte for byte, and no element can be lost or moved.
void PackOnto(const PackOntoOptions& options, Console& console);

}  // namespace welinor::cli
