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

// Reads `arguments`, the program's name first. Arguments are UTF-8, but for a file's
// name on POSIX, which is the bytes handed in.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// The program's arguments, of which Qt sees only those before "--": after it every
// argument is the program's, "Welinor -- -reverse" names the file "-reverse".
class ProgramArguments {
 public:
  ProgramArguments(int argc, char** argv);
  // For QApplication, which keeps both for its whole life and takes its own
  // options out of them.
  int& QtCount() { return qtCount_; }
  char** QtValues() { return argv_; }
  // Every argument as UTF-8 (on POSIX the bytes handed in; on Windows the wide command line).
  const std::vector<std::string>& All() const { return all_; }
  // What is left once Qt has taken its own options: the program's name, the other
  // arguments before "--", then "--" and those after it.
  std::vector<std::string> Left() const;
  // Whether one before "--" is one of Qt's own options, which only Qt can take.
  bool HoldsQtOptions() const;

 private:
  std::vector<std::string> all_;
  std::vector<char*> given_;  // as they were before Qt took any
  char** argv_;
  int end_;  // where "--" stands, or the count
  int qtCount_;
};

// Writes `text` to standard output, or standard error when `error`. A windowed
// program on Windows has neither unless it was started with them redirected; it
// writes to the console of the program that started it, if that has one. False when
// there was nowhere to write.
bool WriteToConsole(const std::string& text, bool error);
