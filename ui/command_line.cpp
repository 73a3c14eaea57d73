#include "ui/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <sstream>

#include "editor/read_key.h"
#include "editor/terminal_text.h"
#include "storage/io_error.h"
#include "storage/native_file.h"

#ifndef WELINOR_VERSION
#error "WELINOR_VERSION must name the project's version"
#endif

namespace {

constexpr const char* ProgramName = "Welinor";
// The key field holds at most four characters; a longer key would be cut in it.
constexpr std::size_t KeyFieldLength = 4;

const CLI::Validator KeyFieldText(
    [](std::string& text) -> std::string {
      try {
        welinor::ReadKey(text);
      } catch (const welinor::KeyError& error) {
        return welinor::MessageWithFullStop(error.what());
      }
      // A key ReadKey takes is ASCII, so its bytes are its characters.
      if (text.size() > KeyFieldLength)
        return "the key field holds at most " + std::to_string(KeyFieldLength) + " characters";
      return {};
    },
    "");

const CLI::Validator NonEmpty(
    [](std::string& text) -> std::string {
      return text.empty() ? "an empty name names no file" : std::string();
    },
    "");

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
  // Nothing to read: CLI11's streams and their locale would cost every plain start 0.2 MB.
  if (arguments.size() <= 1) return {};
  CLI::App app("Edits element files (*.dat): opens FILE, if given, once the window is up.",
               ProgramName);
  app.set_version_flag("--version", std::string(ProgramName) + " " + WELINOR_VERSION);
  // CLI11 takes "/x" for an option on Windows by default: an absolute POSIX path.
  app.allow_windows_style_options(false);
  app.footer(
      "Without --key the key is found from FILE's elements; when they single out no key, FILE "
      "opens under the key field's key and a message says so. Wrong usage exits with status "
      "2.\nSee Welinor(1) for more.");

  CommandLine line;
  std::string file;
  std::string key;
  auto* fileOption =
      app.add_option("FILE", file, "the element file to open")->check(NonEmpty)->type_name("");
  app.add_option("-k,--key", key, "the key, as typed in the key field: 5926, $FF, -12")
      ->check(KeyFieldText)
      ->type_name("KEY")
      ->needs(fileOption);

  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  std::ostringstream out;
  std::ostringstream err;
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::CallForHelp& e) {
    app.exit(e, out, err);
    line.output = out.str();
    line.exitStatus = 0;
    return line;
  } catch (const CLI::CallForVersion& e) {
    app.exit(e, out, err);
    line.output = out.str();
    line.exitStatus = 0;
    return line;
  } catch (const CLI::ParseError& e) {
    line.errors = std::string(ProgramName) + ": " +
                  welinor::ShownText(welinor::MessageWithFullStop(e.what())) + "\nTry '" +
                  ProgramName + " --help'.\n";
    line.exitStatus = 2;
    return line;
  }
  if (fileOption->count() > 0) line.file = file;
  if (app.count("--key") > 0) line.key = key;
  return line;
}

bool WriteToConsole(const std::string& text, bool error) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // Redirected to a file or a pipe, or on POSIX always: the stream takes the bytes.
  try {
    welinor::NativeFile stream =
        error ? welinor::NativeFile::StandardError() : welinor::NativeFile::StandardOutput();
    return stream.WriteAll(bytes);
  } catch (const std::exception&) {
  }
  // A windowed program started from a console has no stream of its own: the console's
  // window shows the text, though after the prompt, since it does not wait for such a
  // program. The storage layer writes to it as characters.
  try {
    if (std::optional<welinor::NativeFile> console = welinor::NativeFile::ParentConsole())
      return console->WriteAll(bytes);
  } catch (const std::exception&) {
  }
  return false;
}
