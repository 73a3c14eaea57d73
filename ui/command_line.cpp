#include "ui/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <sstream>

#include "editor/read_key.h"
#include "editor/terminal_text.h"
#include "generated/version.h"
#include "storage/io_error.h"
#include "storage/native_file.h"
#include "storage/utf8.h"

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

#ifdef _WIN32
// Windows names are UTF-16, and may hold half of a pair, which has no UTF-8: its
// UTF-8 stand-in would name no file, or another one.
bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const welinor::Utf8Char next = welinor::DecodeUtf8(text, at);
    if (!next.valid) return false;
    at += next.length;
  }
  return true;
}
#endif

const CLI::Validator FileName(
    [](std::string& text) -> std::string {
      if (text.empty()) return "an empty name names no file";
#ifdef _WIN32
      if (!IsUtf8(text))
        return "the name holds half of a UTF-16 pair, which this program cannot take";
#endif
      return {};
    },
    "");

// Qt's own options (QGuiApplication's and QApplication's), which it also takes with two dashes.
bool IsQtOption(std::string_view argument) {
  if (!argument.starts_with('-')) return false;
  argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
  argument = argument.substr(0, argument.find('='));
  static constexpr std::string_view Options[] = {"platform",
                                                 "platformpluginpath",
                                                 "platformtheme",
                                                 "plugin",
                                                 "qmljsdebugger",
                                                 "qwindowgeometry",
                                                 "geometry",
                                                 "qwindowicon",
                                                 "icon",
                                                 "qwindowtitle",
                                                 "title",
                                                 "reverse",
                                                 "session",
                                                 "display",
                                                 "name",
                                                 "visual",
                                                 "ncols",
                                                 "cmap",
                                                 "im",
                                                 "nograb",
                                                 "dograb",
                                                 "sync",
                                                 "testability",
                                                 "style",
                                                 "stylesheet",
                                                 "widgetcount"};
  return std::find(std::begin(Options), std::end(Options), argument) != std::end(Options);
}

}  // namespace

// Where the whole manual is: the man page, or on Windows the text beside the program.
#ifdef _WIN32
constexpr const char* Manual = "README.txt";
#else
constexpr const char* Manual = "Welinor(1)";
#endif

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
      "is not opened and a message says so. Wrong usage exits with status 2.\nSee " +
      std::string(Manual) + " for more.");

  CommandLine line;
  std::string file;
  std::string key;
  auto* fileOption =
      app.add_option("FILE", file, "the element file to open")->check(FileName)->type_name("");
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

ProgramArguments::ProgramArguments(int argc, char** argv)
#ifdef _WIN32
    // Split as Qt split the command line into argv.
    : all_(welinor::Utf8CommandLine()),
#else
    : all_(welinor::Utf8Arguments(argc, argv)),
#endif
      given_(argv, argv + argc),
      argv_(argv) {
  // Should the system's wide command line be split otherwise than argv: argv.
  if (all_.size() != given_.size()) all_.assign(argv, argv + argc);
  end_ = argc;
  for (int i = 1; i < argc; ++i) {
    if (all_[static_cast<std::size_t>(i)] == "--") {
      end_ = i;
      break;
    }
  }
  qtCount_ = end_;
}

std::vector<std::string> ProgramArguments::Left() const {
  std::vector<std::string> left;
  // Qt moves what it leaves to the front, in order.
  int from = 0;
  for (int i = 0; i < qtCount_; ++i) {
    while (from < end_ && given_[static_cast<std::size_t>(from)] != argv_[i]) ++from;
    if (from == end_) break;
    left.push_back(all_[static_cast<std::size_t>(from++)]);
  }
  left.insert(left.end(), all_.begin() + end_, all_.end());
  return left;
}

bool ProgramArguments::HoldsQtOptions() const {
  if (end_ <= 1) return false;
  return std::any_of(all_.begin() + 1, all_.begin() + end_, IsQtOption);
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
