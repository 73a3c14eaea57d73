#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/system_file.h"
#include "storage/native_file.h"

int main(int argc, char** argv) {
  using namespace welinor::cli;
  // First of all: a file opened before would take the place of a closed stream.
  StandardStreams streams = TakeStandardStreams();
  // Ctrl+C or a kill in the middle of a replacement leaves no file behind.
  welinor::RemoveUnfinishedFilesOnSignals();
  const std::vector<std::string> arguments = welinor::Utf8Arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const auto& argument : arguments) pointers.push_back(argument.c_str());

  Console console{streams.input, streams.output, streams.errors, streams.output.IsTerminal()};
  return RunCommandLine(static_cast<int>(pointers.size()), pointers.data(), console);
}
