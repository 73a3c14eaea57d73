#include "ui/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <exception>
#include <sstream>

#include "editor/read_key.h"
#include "storage/io_error.h"
#include "storage/native_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

// A name may hold anything, ESC included; a terminal must not take it as a command.
std::string ForTerminal(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\n') c = '?';
    if (byte == 0x7F) c = '?';
  }
  return text;
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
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
    line.errors =
        ForTerminal(std::string(ProgramName) + ": " + welinor::MessageWithFullStop(e.what()) +
                    "\nTry '" + ProgramName + " --help'.\n");
    line.exitStatus = 2;
    return line;
  }
  if (fileOption->count() > 0) line.file = file;
  if (app.count("--key") > 0) line.key = key;
  return line;
}

bool WriteToConsole(const std::string& text, bool error) {
  // Redirected to a file or a pipe, or on POSIX always: the stream takes the bytes.
  try {
    welinor::NativeFile stream =
        error ? welinor::NativeFile::StandardError() : welinor::NativeFile::StandardOutput();
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t written =
          stream.Write({reinterpret_cast<const std::uint8_t*>(text.data()) + at, text.size() - at});
      if (written == 0) return false;
      at += written;
    }
    return true;
  } catch (const std::exception&) {
#ifndef _WIN32
    return false;
#endif
  }
#ifdef _WIN32
  // Started from a console: its window shows the text, though after the prompt, since
  // a console does not wait for a windowed program.
  if (::AttachConsole(ATTACH_PARENT_PROCESS) == 0) return false;
  const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  DWORD written = 0;
  const bool done = ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                                    nullptr) != 0;
  ::CloseHandle(console);
  return done;
#endif
}
