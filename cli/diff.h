#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/subcommands.h"

namespace welinor::cli {

struct DiffOptions {
  std::string fileA;  // one of the two may be "-", standard input
  std::string fileB;
  // A key left out is the one the file's first elements single out, as the editor finds it.
  std::optional<std::int32_t> keyA;
  std::optional<std::int32_t> keyB;
  Report style = Report::Text;
};

// Tells what differs between two element files: their keys, each element whose
// text differs (or, where one does not look intact, whose bytes differ), their
// element counts and their trailing bytes. Returns whether anything does; throws
// Failure or the storage layer's IoError when it cannot tell.
bool DiffElementFiles(const DiffOptions& options, Console& console);

}  // namespace welinor::cli
