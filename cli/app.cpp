#include "cli/app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/diff.h"
#include "cli/edit.h"
#include "cli/failure.h"
#include "cli/merge.h"
#include "cli/suggestion.h"
#include "editor/read_key.h"
#include "editor/terminal_text.h"
#include "generated/version.h"
#include "storage/child_process.h"
#include "storage/io_error.h"

namespace welinor::cli {

namespace {

constexpr const char* ProgramName = "welinor-cli";
// Windows has no man: the manual ships as text beside the program.
#ifdef _WIN32
constexpr const char* Manual = "welinor-cli.txt";
#else
constexpr const char* Manual = "welinor-cli(1)";
#endif

// Windows console programs give their help for "/?", alone or right after the command.
// Nowhere else: a "/?" further on is a Windows name no file can have, and on Linux a path.
std::vector<const char*> WithWindowsHelp(int argc, const char* const* argv,
                                         const std::vector<std::string>& commands) {
  std::vector<const char*> arguments(argv, argv + argc);
#ifdef _WIN32
  const auto asks = [&](int at) { return at < argc && std::string_view(argv[at]) == "/?"; };
  const bool command =
      argc > 1 && std::find(commands.begin(), commands.end(), argv[1]) != commands.end();
  if ((argc == 2 && asks(1)) || (argc == 3 && command && asks(2))) arguments.back() = "--help";
#else
  static_cast<void>(commands);
#endif
  return arguments;
}

// Keys are written as in the editor's key field and read the same way, once: the
// option is left with the key's number in decimal, for CLI11 to convert.
const CLI::Validator KeyArgument(
    [](std::string& text) -> std::string {
      try {
        text = std::to_string(ReadKey(text));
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

const std::string KeyHelp = "the key, as typed in the editor's key field: 5926, $FF, -12";
const std::string KeyFoundHelp = "; found as the editor finds it when left out";

// A file written under a key that the editor's key field cannot hold is lost to
// the editor, and find-key does not find it either.
void CheckWritingKey(const std::string& option, std::int32_t key, bool anyKey) {
  if (anyKey || (key >= FirstFieldKey && key <= LastFieldKey)) return;
  throw CLI::ValidationError(option, "key " + std::to_string(key) + " is outside " +
                                         std::to_string(FirstFieldKey) + " to " +
                                         std::to_string(LastFieldKey) +
                                         ", the keys the editor's key field holds; --any-key "
                                         "writes under it all the same");
}

void AddAnyKey(CLI::App& command, bool& anyKey) {
  command.add_flag("--any-key", anyKey,
                   "write under a key outside -999 to 9999, which the editor cannot use");
}

void AddFile(CLI::App& command, std::string& file, const std::string& description,
             const std::string& name = "FILE") {
  command.add_option(name, file, description)->required()->check(NonEmpty)->type_name("");
}

void AddFiles(CLI::App& command, std::vector<std::string>& files) {
  command.add_option("FILE", files, "element files; a folder stands for every *.dat under it")
      ->required()
      ->check(NonEmpty)
      ->type_name("");
}

// Standard input can be read only once.
void CheckStandardInput(const std::vector<std::string>& files, bool mayRead) {
  const auto count = std::count(files.begin(), files.end(), "-");
  if (count > 0 && !mayRead)
    throw CLI::ValidationError(
        "FILE",
        "- is standard input, which cannot be replaced; name a file called - as ./- instead");
  if (count > 1) throw CLI::ValidationError("FILE", "- (standard input) may be given only once");
}

// One table of what the exit status tells, for --help and the manual alike.
struct StatusRow {
  const char* status;
  const char* meaning;
};
constexpr StatusRow ExitStatuses[] = {
    {"0", "what was asked holds"},
    {"1",
     "a failure: a file that cannot be read or written, no key found, nothing fits,\n"
     "a check or a listing refused"},
    {"2", "wrong usage"},
    {"3", "find-key only: keys fit, but none is clearly best"},
};
constexpr const char* ExitStatusNotes[] = {
    "With several files: 1 when any failed, else 3 when any was uncertain, else 0;\n"
    "every file is still handled.",
    "diff, as diff(1) and cmp(1): 0 the same, 1 different, 2 wrong usage or any failure.",
    "list --header: 0 for every file it can read. merge, as git asks of a merge driver:\n"
    "0 merged, 1 conflicts (nothing written) or any failure.",
};

std::string ExitStatusTable() {
  std::string table = "Exit status:\n";
  for (const StatusRow& row : ExitStatuses) {
    std::string meaning = row.meaning;
    for (std::size_t at = 0; (at = meaning.find('\n', at)) != std::string::npos; at += 6)
      meaning.insert(at + 1, "     ");
    table += "  " + std::string(row.status) + "  " + meaning + "\n";
  }
  for (const char* note : ExitStatusNotes) table += std::string(note) + "\n";
  return table;
}

// `key` is a std::int32_t, or a std::optional of one for a key that may be left out.
template <typename Key>
CLI::Option* AddKey(CLI::App& command, const std::string& names, Key& key,
                    const std::string& description) {
  return command.add_option(names, key, description)->transform(KeyArgument)->type_name("KEY");
}

void AddLineFormat(CLI::App& command, LineFormat& format) {
  command.add_flag("-z,--null", format.nulTerminated, "records end in NUL, not in a line feed");
  command.add_flag("--raw", format.raw, "Windows-1250 bytes as they are, not UTF-8");
  command.add_flag("--escape", format.escaped,
                   "every element one line: line feed, CR and backslash as \\n, \\r and \\\\");
}

void WriteStream(ByteSink& sink, const std::ostringstream& stream) {
  WriteText(sink, stream.str());
}

int Run(int argc, const char* const* argv, Console& console, int& failureStatus) {
  CLI::App app("Reads and writes element files (*.dat) from scripts and shells.", ProgramName);
  app.set_version_flag("--version", std::string(ProgramName) + " " + WELINOR_VERSION);
  app.require_subcommand(1);
  // CLI11 takes "/x" for an option on Windows by default, which would make absolute
  // paths written the POSIX way unusable there.
  app.allow_windows_style_options(false);
  const std::string footer =
      "Keys are written as in the editor's key field; a key left out "
      "is found as the editor finds it.\n" +
      ExitStatusTable() + "See " + std::string(Manual) + " for more.";
  app.footer(footer);

  ListOptions listing;
  auto* list =
      app.add_subcommand("list", "write each element's text as one line to standard output");
  list->footer(
      "FILE - reads standard input. On a terminal, control characters in the texts show as "
      "?, as ls -q shows names; into a pipe or a file every byte goes as it is.\n" +
      footer);
  AddFile(*list, listing.file, "the element file, - for standard input");
  AddKey(*list, "-k,--key", listing.key, KeyHelp + KeyFoundHelp);
  AddLineFormat(*list, listing.format);
  list->add_flag("--force", listing.force,
                 "list even when none of the first 4096 elements looks intact under the key");
  list->add_flag("--header", listing.header,
                 "first what the texts leave out: size, key, element count, elements not "
                 "intact, trailing bytes, a SHA-256 of the bytes not shown; lists any file "
                 "it can read, for git's textconv");

  PackOptions packing;
  std::optional<std::int32_t> packKey;
  std::string packOnto;
  bool packAnyKey = false;
  auto* pack = app.add_subcommand(
      "pack", "write a new element file from the lines of INPUT or standard input");
  AddFile(*pack, packing.file, "the element file, - for standard output");
  pack->add_option("INPUT", packing.input, "text to read, - for standard input (the default)")
      ->type_name("");
  // Required unless --onto names a file to find it in; told as CLI11 tells it, before
  // any other fault, as it was before --onto.
  const bool ontoGiven = std::any_of(argv, argv + argc, [](const char* argument) {
    return argument && std::string_view(argument).starts_with("--onto");
  });
  AddKey(*pack, "-k,--key", packKey, KeyHelp + "; with --onto, found in OLD when left out")
      ->required(!ontoGiven);
  pack->add_option("--onto", packOnto,
                   "the element file the lines were listed from: every element whose text is "
                   "unchanged is taken from it byte for byte, and none may be lost")
      ->check(NonEmpty)
      ->type_name("OLD");
  AddAnyKey(*pack, packAnyKey);
  AddLineFormat(*pack, packing.format);
  pack->add_flag("--check", packing.checkOnly,
                 "only tell every line that cannot be packed; write nothing");
  pack->footer(
      "A UTF-8 byte-order mark at the start of INPUT is skipped (without --raw), and a line "
      "may end in CR LF, as Notepad writes; a CR elsewhere is kept, and with -z every byte "
      "is kept. With --onto, FILE may be OLD itself, INPUT needs a line for every element "
      "of OLD, and lines after them become new elements unless OLD ends in bytes that make "
      "no whole element.\n" +
      footer);

  EditOptions editing;
  auto* edit = app.add_subcommand(
      "edit", "edit the elements' texts in $VISUAL or $EDITOR, one escaped line each");
  AddFile(*edit, editing.file, "the element file");
  AddKey(*edit, "-k,--key", editing.key, KeyHelp + KeyFoundHelp);
  edit->footer(
      "Each element is one line, with a line feed, a carriage return and a backslash "
      "written as \\n, \\r and \\\\. The editor is $VISUAL, else $EDITOR, else " +
      PlainEditorCommand() +
      ", run as git runs its editor; it must wait until its window is closed (code --wait). "
      "Only the elements whose text changed are written, lines added become elements at the "
      "end, and whenever nothing is written the text is kept and its path told.\n" +
      footer);

  InfoOptions showing;
  bool infoJson = false;
  auto* info = app.add_subcommand(
      "info", "size and element count; with a key, how the elements look under it");
  AddFiles(*info, showing.files);
  AddKey(*info, "-k,--key", showing.key, KeyHelp);
  info->add_flag("--json", infoJson, "one JSON object instead of name: value lines");

  FindKeyOptions searching;
  bool findKeyJson = false;
  auto* findKey = app.add_subcommand(
      "find-key", "try every key from -999 to 9999 and print those that fit, best first");
  AddFiles(*findKey, searching.files);
  findKey->add_flag("--all", searching.all, "print every key that fits some element, not ten");
  findKey->add_flag("--json", findKeyJson, "one JSON object a line for each key");

  CheckOptions checking;
  bool checkJson = false;
  auto* check = app.add_subcommand(
      "check", "tell of each file whether it is whole and readable under its key; for CI");
  AddFiles(*check, checking.files);
  AddKey(*check, "-k,--key", checking.key, KeyHelp + KeyFoundHelp);
  check->add_flag("--allow-trailing", checking.allowTrailing,
                  "pass a file with bytes after its last whole element");
  check->add_flag("--allow-not-intact", checking.allowNotIntact,
                  "pass a file with elements that do not look intact under its key");
  check->add_flag("--json", checkJson, "one JSON object a line for each file");

  RekeyOptions rekeying;
  bool rekeyAnyKey = false;
  auto* rekey = app.add_subcommand("rekey", "re-encipher the elements under another key");
  AddFiles(*rekey, rekeying.files);
  AddKey(*rekey, "--from", rekeying.from, "the key the files have now" + KeyFoundHelp);
  AddKey(*rekey, "--to", rekeying.to, "the new key")->required();
  AddAnyKey(*rekey, rekeyAnyKey);

  DiffOptions diffing;
  std::optional<std::int32_t> diffKey;
  bool diffJson = false;
  auto* diff =
      app.add_subcommand("diff", "tell what differs between two element files, element by element");
  AddFile(*diff, diffing.fileA, "the first element file", "A");
  AddFile(*diff, diffing.fileB, "the second element file", "B");
  // Only the short name: a long "--key" would be a prefix of the other two.
  AddKey(*diff, "-k", diffKey, "the key of both files; left out, each file's is found");
  AddKey(*diff, "--key-a", diffing.keyA, "the key of A, in place of -k");
  AddKey(*diff, "--key-b", diffing.keyB, "the key of B, in place of -k");
  diff->add_flag("--json", diffJson, "one JSON object a line for each difference");
  diff->footer(
      "Exit status 0 when the files are the same, 1 when they differ, 2 for wrong usage or "
      "when they cannot be compared, as diff(1) has it. One of A and B may be -, standard "
      "input.\nSee " +
      std::string(Manual) + " for more.");

  MergeOptions merging;
  auto* merge = app.add_subcommand(
      "merge", "merge two element files with their ancestor, element by element; git's driver");
  AddFile(*merge, merging.base, "the common ancestor, git's %O; empty when both added it", "BASE");
  AddFile(*merge, merging.ours, "the current version, git's %A, which takes the result", "OURS");
  AddFile(*merge, merging.theirs, "the other version, git's %B", "THEIRS");
  merge->footer(
      "Each file is read under the key found in it. Clean: the result replaces OURS, exit "
      "status 0. Conflicts: OURS is left as it was, each conflict is told on standard "
      "output, exit status 1.\n" +
      footer);

  // Every command takes it, after its name as before it.
  bool quiet = false;
  const std::string quietHelp = "tell only failures on standard error, no notes";
  app.add_flag("-q,--quiet", quiet, quietHelp);
  for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
    command->add_flag("-q,--quiet", quiet, quietHelp);

  std::ostringstream out;
  std::ostringstream err;
  std::vector<std::string> commandNames;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
    commandNames.push_back(command->get_name());
  const std::vector<const char*> arguments = WithWindowsHelp(argc, argv, commandNames);
  try {
    app.parse(static_cast<int>(arguments.size()), arguments.data());
    console.quiet = quiet;
    if (merge->parsed() && (merging.base == "-" || merging.ours == "-" || merging.theirs == "-"))
      throw CLI::ValidationError("FILE", "merge reads and writes named files only, never -");
    if (pack->parsed() && !packKey && packOnto.empty()) throw CLI::RequiredError("--key");
    if (pack->parsed() && packKey) CheckWritingKey("--key", *packKey, packAnyKey);
    if (pack->parsed() && packing.file == "-" && console.outputIsTerminal)
      throw CLI::ValidationError("FILE",
                                 "- is standard output, here a terminal, which shows no "
                                 "element file; redirect it to a file or a pipe");
    if (rekey->parsed()) CheckWritingKey("--to", rekeying.to, rekeyAnyKey);
    if (edit->parsed() && editing.file == "-")
      throw CLI::ValidationError(
          "FILE",
          "- is standard input, which cannot be edited; name a file called - as ./- instead");
    if (pack->parsed() && packOnto == "-")
      throw CLI::ValidationError("--onto", "OLD must be a file, which - (standard input) is not");
    if (diff->parsed() && diffing.fileA == "-" && diffing.fileB == "-")
      throw CLI::ValidationError("A and B", "standard input can be only one of them");
    CheckStandardInput(showing.files, true);
    CheckStandardInput(searching.files, true);
    CheckStandardInput(checking.files, true);
    CheckStandardInput(rekeying.files, false);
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
      if (auto unknown = UnknownCommandMessage(argc, argv, commandNames))
        message = ShownText(*unknown);
    } else {
      // An unknown option may be the cause of any error, "--key is required." for "--kye".
      const CLI::App& command = *app.get_subcommands().front();
      std::vector<std::string> options;
      for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
      std::vector<std::string> programOptions;
      for (const CLI::Option* option : app.get_options())
        for (const std::string& name : option->get_lnames()) programOptions.push_back("--" + name);
      const auto unknown =
          FindUnknownOption(argc, argv, command.get_name(), options, programOptions);
      // CLI11 names those it did not expect already.
      const bool named = e.get_exit_code() == static_cast<int>(CLI::ExitCodes::ExtrasError);
      if (unknown && (unknown->meant || unknown->beforeCommand || !named))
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

  if (list->parsed()) {
    ListElements(listing, console);
  } else if (pack->parsed() && !packOnto.empty()) {
    PackOnto({packing.file, packing.input, packOnto, packKey, packing.format, packing.checkOnly},
             console);
  } else if (pack->parsed()) {
    packing.key = *packKey;
    PackElements(packing, console);
  } else if (edit->parsed()) {
    return EditElements(editing, console);
  } else if (info->parsed()) {
    showing.style = infoJson ? Report::Json : Report::Text;
    return ShowInfo(showing, console);
  } else if (diff->parsed()) {
    // Any failure is 2, as diff(1) and cmp(1) have it: 1 says the files differ.
    failureStatus = 2;
    if (!diffing.keyA) diffing.keyA = diffKey;
    if (!diffing.keyB) diffing.keyB = diffKey;
    diffing.style = diffJson ? Report::Json : Report::Text;
    return DiffElementFiles(diffing, console) ? 1 : 0;
  } else if (findKey->parsed()) {
    searching.style = findKeyJson ? Report::Json : Report::Text;
    return FindKey(searching, console);
  } else if (merge->parsed()) {
    return MergeElementFiles(merging, console);
  } else if (check->parsed()) {
    checking.style = checkJson ? Report::Json : Report::Text;
    return Check(checking, console);
  } else {
    return Rekey(rekeying, console);
  }
  return StatusHolds;
}

// Names and key texts may hold anything, ESC included.
void SayFailure(Console& console, const std::string& failure) {
  WriteText(console.errors,
            std::string(ProgramName) + ": " + ShownText(MessageWithFullStop(failure)) + "\n");
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv, Console& console) noexcept {
  int failureStatus = 1;
  try {
    try {
      return Run(argc, argv, console, failureStatus);
    } catch (const FileFailure& error) {
      // The reader has seen enough (`| head`): nothing is said, as cat says nothing.
      if (IsBrokenPipe(error)) return ReaderGoneStatus;
      SayFailure(console, FailureText(error));
    } catch (const std::exception& error) {
      SayFailure(console, error.what());
    } catch (...) {
      SayFailure(console, "Unknown error");
    }
  } catch (...) {
    // Standard error itself failed; the exit status is all that is left to tell.
  }
  return failureStatus;
}

}  // namespace welinor::cli
