#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace welinor::cli {

// The command that `word` most likely misspells: the nearest within two edits (a
// letter added, dropped, changed, or two neighbours swapped; case aside), the first
// of those equally near; failing that, the only command that starts with `word`.
std::optional<std::string> NearestCommand(std::string_view word,
                                          const std::vector<std::string>& commands);

// When the first argument is a word that names none of `commands`, what to tell:
// that it is no command, and the command meant or the commands there are.
std::optional<std::string> UnknownCommandMessage(int argc, const char* const* argv,
                                                 const std::vector<std::string>& commands);

// An argument that looks like a long option and names none of the command's `options`
// (written as "--key"), and the option it most likely misspells; before the command,
// any long option but the program's own `programOptions` ("--help"), since the
// command's options go after it.
struct UnknownOption {
  std::string word;                  // as given, without a value after "="
  std::optional<std::string> meant;  // chosen as NearestCommand chooses
  bool beforeCommand = false;        // an option of the command, put before it
};
std::optional<UnknownOption> FindUnknownOption(int argc, const char* const* argv,
                                               std::string_view command,
                                               const std::vector<std::string>& options,
                                               const std::vector<std::string>& programOptions);

// What to tell of it: that it is no option of `command`, and the option meant; or that
// the command's option goes after the command.
std::string UnknownOptionMessage(const UnknownOption& unknown, std::string_view command);

}  // namespace welinor::cli
