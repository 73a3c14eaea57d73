#include "cli/app.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "cli/shown_text.h"
#include "cli/suggestion.h"
#include "editor/commands.h"
#include "editor/read_key.h"
#include "storage/io_error.h"

#ifndef WELINOR_VERSION
#error "WELINOR_VERSION must name the project's version"
#endif

namespace welinor::cli {

namespace {

constexpr const char* ProgramName = "welinor-cli";

// Keys are written as in the editor's key field and converted the same way.
const CLI::Validator KeyArgument(
    [](std::string& text) -> std::string {
      try {
        ReadKey(text);
        return {};
      } catch (const KeyError& error) {
        return MessageWithFullStop(error.what());
      }
    },
    "");

const CLI::Validator NonEmpty(
    [](std::string& text) -> std::string {
      return text.empty() ? "an empty name names no file" : std::string();
    },
    "");

struct Arguments {
  std::string file;
  std::string input;
  std::string key;
  std::string from;
  std::string to;
  bool nul = false;
  bool raw = false;
  bool all = false;
  bool json = false;
  bool anyKey = false;
};

// A file written under a key that the editor's key field cannot hold is lost to
// the editor, and find-key does not find it either.
void CheckWritingKey(const std::string& option, const std::string& text, bool anyKey) {
  const std::int32_t key = ReadKey(text);
  if (anyKey || (key >= FirstFieldKey && key <= LastFieldKey)) return;
  throw CLI::ValidationError(option, "key " + std::to_string(key) + " is outside " +
                                         std::to_string(FirstFieldKey) + " to " +
                                         std::to_string(LastFieldKey) +
                                         ", the keys the editor's key field holds; --any-key "
                                         "writes under it all the same");
}

void AddAnyKey(CLI::App& command, Arguments& arguments) {
  command.add_flag("--any-key", arguments.anyKey,
                   "write under a key outside -999 to 9999, which the editor cannot use");
}

void AddFile(CLI::App& command, Arguments& arguments) {
  command.add_option("FILE", arguments.file, "the element file")
      ->required()
      ->check(NonEmpty)
      ->type_name("");
}

void AddKey(CLI::App& command, std::string& key, bool required) {
  auto* option = command
                     .add_option("-k,--key", key,
                                 "the key, as typed in the editor's key field: 5926, $FF, -12")
                     ->check(KeyArgument)
                     ->type_name("KEY");
  if (required) option->required();
}

void AddLineFormat(CLI::App& command, Arguments& arguments) {
  command.add_flag("-z,--null", arguments.nul, "records end in NUL, not in a line feed");
  command.add_flag("--raw", arguments.raw, "Windows-1250 bytes as they are, not UTF-8");
}

void WriteStream(ByteSink& sink, const std::ostringstream& stream) {
  WriteText(sink, stream.str());
}

int Run(int argc, const char* const* argv, Console& console) {
  CLI::App app("Reads and writes element files (*.dat) from scripts and shells.", ProgramName);
  app.set_version_flag("--version", std::string(ProgramName) + " " + WELINOR_VERSION);
  app.require_subcommand(1);
  // CLI11 takes "/x" for an option on Windows by default, which would make absolute
  // paths written the POSIX way unusable there.
  app.allow_windows_style_options(false);
  const std::string footer =
      "Keys are written as in the editor's key field. Errors exit with status 1, wrong "
      "usage with 2.\nSee welinor-cli(1) for more.";
  app.footer(footer);

  Arguments arguments;
  auto* list =
      app.add_subcommand("list", "write each element's text as one line to standard output");
  list->footer(
      "FILE - reads standard input. On a terminal, control characters in the texts show as "
      "?, as ls -q shows names; into a pipe or a file every byte goes as it is.\n" +
      footer);
  AddFile(*list, arguments);
  AddKey(*list, arguments.key, true);
  AddLineFormat(*list, arguments);

  auto* pack = app.add_subcommand(
      "pack", "write a new element file from the lines of INPUT or standard input");
  AddFile(*pack, arguments);
  pack->add_option("INPUT", arguments.input, "text to read, - for standard input (the default)")
      ->type_name("");
  AddKey(*pack, arguments.key, true);
  AddAnyKey(*pack, arguments);
  AddLineFormat(*pack, arguments);
  pack->footer(
      "A UTF-8 byte-order mark at the start of INPUT is skipped (without --raw), and a line "
      "may end in CR LF, as Notepad writes; a CR elsewhere is kept, and with -z every byte "
      "is kept.\n" +
      footer);

  auto* info = app.add_subcommand(
      "info", "size and element count; with a key, how the elements look under it");
  AddFile(*info, arguments);
  AddKey(*info, arguments.key, false);
  info->add_flag("--json", arguments.json, "one JSON object instead of name: value lines");

  auto* findKey = app.add_subcommand(
      "find-key", "try every key from -999 to 9999 and print those that fit, best first");
  AddFile(*findKey, arguments);
  findKey->add_flag("--all", arguments.all, "print every key that fits some element, not ten");
  findKey->add_flag("--json", arguments.json, "one JSON object a line for each key");

  auto* rekey = app.add_subcommand("rekey", "re-encipher the elements under another key");
  AddFile(*rekey, arguments);
  rekey->add_option("--from", arguments.from, "the key the file has now")
      ->required()
      ->check(KeyArgument)
      ->type_name("KEY");
  rekey->add_option("--to", arguments.to, "the new key")
      ->required()
      ->check(KeyArgument)
      ->type_name("KEY");
  AddAnyKey(*rekey, arguments);

  std::ostringstream out;
  std::ostringstream err;
  try {
    app.parse(argc, argv);
    if (pack->parsed()) CheckWritingKey("--key", arguments.key, arguments.anyKey);
    if (rekey->parsed()) CheckWritingKey("--to", arguments.to, arguments.anyKey);
  } catch (const CLI::CallForHelp& e) {
    app.exit(e, out, err);
    WriteStream(console.output, out);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    app.exit(e, out, err);
    WriteStream(console.output, out);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string hint = ProgramName;
    for (const CLI::App* command : app.get_subcommands()) hint += " " + command->get_name();
    std::string message = ShownText(MessageWithFullStop(e.what()));
    if (app.get_subcommands().empty()) {
      std::vector<std::string> names;
      for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(command->get_name());
      if (auto unknown = UnknownCommandMessage(argc, argv, names)) message = ShownText(*unknown);
    } else {
      // An unknown option may be the cause of any error, "--key is required." for "--kye".
      const CLI::App& command = *app.get_subcommands().front();
      std::vector<std::string> options;
      for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
      const auto unknown = FindUnknownOption(argc, argv, command.get_name(), options);
      // CLI11 names those it did not expect already.
      const bool named = e.get_exit_code() == static_cast<int>(CLI::ExitCodes::ExtrasError);
      if (unknown && (unknown->meant || !named))
        message = ShownText(UnknownOptionMessage(*unknown, command.get_name()));
    }
    try {
      WriteText(console.errors,
                std::string(ProgramName) + ": " + message + "\nTry '" + hint + " --help'.\n");
    } catch (const IoError&) {
      // The status tells it all the same.
    }
    return 2;
  }

  const LineFormat format{arguments.nul, arguments.raw};
  const Report style = arguments.json ? Report::Json : Report::Text;
  if (list->parsed()) return ListElements(arguments.file, ReadKey(arguments.key), format, console);
  if (pack->parsed())
    return PackElements(arguments.file, ReadKey(arguments.key), format, arguments.input, console);
  if (info->parsed()) {
    std::optional<std::int32_t> key;
    if (!arguments.key.empty()) key = ReadKey(arguments.key);
    return ShowInfo(arguments.file, key, console, style);
  }
  if (findKey->parsed()) return FindKey(arguments.file, arguments.all, console, style);
  return Rekey(arguments.file, ReadKey(arguments.from), ReadKey(arguments.to), console);
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv, Console& console) noexcept {
  try {
    try {
      return Run(argc, argv, console);
    } catch (const std::exception& error) {
      if (IsReaderGone(error)) return ReaderGoneStatus;
      // Names and key texts may hold anything, ESC included.
      WriteText(console.errors, std::string(ProgramName) + ": " +
                                    ShownText(MessageWithFullStop(FailureText(error))) + "\n");
    } catch (...) {
      WriteText(console.errors,
                std::string(ProgramName) + ": " + MessageWithFullStop("Unknown error") + "\n");
    }
  } catch (...) {
    // Standard error itself failed; the exit status is all that is left to tell.
  }
  return 1;
}

}  // namespace welinor::cli
