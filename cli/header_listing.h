#pragma once

#include "cli/subcommands.h"

namespace welinor::cli {

// list --header: first a few lines of what the texts do not show (the size, the key
// or that none was found, the element count, the elements that do not look intact,
// the trailing bytes, and a SHA-256 of every byte the texts leave out: of all of them
// when there is no key), then the texts, escaped unless records end in NUL. Whatever
// the file holds it is listed, so that a history of it can always be shown.
void ListWithHeader(const ListOptions& options, Console& console);

}  // namespace welinor::cli
