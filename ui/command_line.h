#pragma once

#include <optional>
#include <string>
#include <vector>

// What the program's arguments ask for. Qt has taken its own options out by then.
struct CommandLine {
  // The element file to open once the window is up, as given (UTF-8); none without one.
  std::optional<std::string> file;
  // The key field's text to open it under; none to find the key from the file.
  std::optional<std::string> key;
  // Set when the program stops before any window: asked for help or the version
  // (0), or used wrongly (2), with the text that says so.
  std::optional<int> exitStatus;
  std::string output;  // for standard output
  std::string errors;  // for standard error
};

// Reads `arguments`, the program's name first. Arguments are UTF-8.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// Writes `text` to standard output, or standard error when `error`. A windowed
// program on Windows has neither unless it was started with them redirected; it
// writes to the console of the program that started it, if that has one. False when
// there was nowhere to write.
bool WriteToConsole(const std::string& text, bool error);
