#include <csignal>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/file_stream.h"
#include "storage/native_file.h"
#include "storage/replacement_file.h"

int main(int argc, char** argv) {
  using namespace welinor::cli;
#ifdef SIGPIPE
  // A reader gone away fails the write instead of ending the program, so that a run
  // whose change is made says so whatever becomes of its notes.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // First of all: a file opened before would take the place of a closed stream.
  welinor::StandardStreams streams = welinor::TakeStandardStreams();
  // Ctrl+C or a kill in the middle of a replacement leaves no file behind.
  welinor::RemoveUnfinishedFilesOnSignals();
  const std::vector<std::string> arguments = welinor::Utf8Arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const auto& argument : arguments) pointers.push_back(argument.c_str());

  FileStream input = FileStream::Borrowing(streams.input);
  FileStream output = FileStream::Borrowing(streams.output);
  FileStream errors = FileStream::Borrowing(streams.errors);
  Console console{input, output, errors, output.IsTerminal()};
  const int status = RunCommandLine(static_cast<int>(pointers.size()), pointers.data(), console);
#ifdef SIGPIPE
  // Ended as cat ends when its reader is gone, so that a script sees the same.
  if (status == ReaderGoneStatus) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
#endif
  return status;
}
