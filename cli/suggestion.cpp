#include "cli/suggestion.h"

#include <algorithm>
#include <cstddef>

namespace welinor::cli {

namespace {

constexpr std::size_t FarthestSuggested = 2;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits from one word to the other, a swap of neighbours counting as one (optimal
// string alignment).
std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::size_t columns = b.size() + 1;
  std::vector<std::size_t> rows(3 * columns);
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
    return rows[(i % 3) * columns + j];
  };
  for (std::size_t i = 0; i <= a.size(); ++i) {
    for (std::size_t j = 0; j <= b.size(); ++j) {
      if (i == 0 || j == 0) {
        at(i, j) = i + j;
        continue;
      }
      const bool same = Lower(a[i - 1]) == Lower(b[j - 1]);
      std::size_t best = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + !same});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1]))
        best = std::min(best, at(i - 2, j - 2) + 1);
      at(i, j) = best;
    }
  }
  return at(a.size(), b.size());
}

bool StartsWith(std::string_view text, std::string_view start) {
  return start.size() <= text.size() &&
         std::equal(start.begin(), start.end(), text.begin(),
                    [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace

std::optional<std::string> NearestCommand(std::string_view word,
                                          const std::vector<std::string>& commands) {
  const std::string* nearest = nullptr;
  std::size_t nearestDistance = FarthestSuggested + 1;
  for (const auto& command : commands) {
    const std::size_t distance = EditDistance(word, command);
    if (distance < nearestDistance) {
      nearest = &command;
      nearestDistance = distance;
    }
  }
  if (nearest != nullptr) return *nearest;

  if (word.empty()) return std::nullopt;
  const std::string* started = nullptr;
  for (const auto& command : commands) {
    if (!StartsWith(command, word)) continue;
    if (started != nullptr) return std::nullopt;
    started = &command;
  }
  if (started != nullptr) return *started;
  return std::nullopt;
}

std::optional<std::string> UnknownCommandMessage(int argc, const char* const* argv,
                                                 const std::vector<std::string>& commands) {
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view word = argv[1];
  if (word.empty() || word.front() == '-') return std::nullopt;
  if (std::find(commands.begin(), commands.end(), word) != commands.end()) return std::nullopt;

  std::string message(1, '\'');
  message += word;
  message += "' is not a command; ";
  if (const auto meant = NearestCommand(word, commands)) {
    message += "did you mean '";
    message += *meant;
    message += "'?";
    return message;
  }
  message += "the commands are ";
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i > 0) message += i + 1 == commands.size() ? " and " : ", ";
    message += commands[i];
  }
  message += '.';
  return message;
}

namespace {

// The name of a long option argument ("--key" of "--key=7"), or empty for any other.
std::string_view LongOption(std::string_view argument) {
  if (argument.size() < 3 || !argument.starts_with("--")) return {};
  return argument.substr(0, argument.find('='));
}

bool Holds(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<UnknownOption> FindUnknownOption(int argc, const char* const* argv,
                                               std::string_view command,
                                               const std::vector<std::string>& options,
                                               const std::vector<std::string>& programOptions) {
  int at = 1;
  for (; at < argc && argv[at] != nullptr && command != argv[at]; ++at) {
    const std::string_view argument = argv[at];
    if (argument == "--") return std::nullopt;
    const std::string_view word = LongOption(argument);
    if (word.empty() || Holds(programOptions, word)) continue;
    if (Holds(options, word)) return UnknownOption{std::string(word), std::nullopt, true};
    return UnknownOption{std::string(word), NearestCommand(word, options)};
  }
  for (++at; at < argc && argv[at] != nullptr; ++at) {
    const std::string_view argument = argv[at];
    if (argument == "--") break;  // names from here on
    const std::string_view word = LongOption(argument);
    if (word.empty() || Holds(options, word)) continue;
    return UnknownOption{std::string(word), NearestCommand(word, options)};
  }
  return std::nullopt;
}

std::string UnknownOptionMessage(const UnknownOption& unknown, std::string_view command) {
  if (unknown.beforeCommand)
    return "'" + unknown.word + "' is an option of " + std::string(command) + ": put it after '" +
           std::string(command) + "'.";
  std::string message = "'" + unknown.word + "' is not an option of " + std::string(command);
  if (unknown.meant) return message + "; did you mean '" + *unknown.meant + "'?";
  return message + ".";
}

}  // namespace welinor::cli
