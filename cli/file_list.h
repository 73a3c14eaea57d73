#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace welinor::cli {

// Whether `name` matches `pattern`, where * stands for any characters and ? for one,
// as a shell matches a name; on Windows letters match in either case.
bool MatchesPattern(std::string_view pattern, std::string_view name, bool ignoreCase);

// The files that FILE... names: a folder stands for every *.dat under it, in name
// order (for itself when it holds none); with `expandPatterns` (Windows, whose shell leaves it to
// the program) a name whose last part holds * or ? stands for the files it matches, in name order,
// and for itself when none does, as a shell leaves it. Everything else is kept as
// it is, "-" too. Paths are UTF-8.
std::vector<std::string> ExpandFiles(const std::vector<std::string>& given, bool expandPatterns);

// ExpandFiles as this system does it.
std::vector<std::string> ExpandFiles(const std::vector<std::string>& given);

}  // namespace welinor::cli
