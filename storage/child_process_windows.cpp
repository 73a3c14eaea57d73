#include <windows.h>

#include <climits>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "storage/child_process.h"
#include "storage/io_error.h"
#include "storage/windows_io.h"

namespace welinor {

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
  return wide;
}

// Ctrl+C and Ctrl+Break in the console belong to the editor meanwhile. A handler,
// unlike ignoring them outright, is not handed on to the editor.
BOOL WINAPI LeaveToEditor(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

std::string SystemText(DWORD code) {
  const std::string text = SystemErrorText(static_cast<int>(code));
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace

std::optional<std::string> EnvironmentText(const char* name) {
  const std::wstring wideName = Wide(name);
  const DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return Utf8(value);
}

std::string PlainEditorCommand() { return "notepad"; }

std::string MakePrivateFolder(const std::string& prefix) {
  // %TEMP% lies in the user's own profile, which others cannot enter.
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path made =
        folder / (Wide(prefix) + std::to_wstring(random()) + std::to_wstring(random()));
    if (::CreateDirectoryW(made.c_str(), nullptr)) return Utf8(made.wstring());
    const DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS || attempt > 100)
      throw IoError(IoErrorKind::System,
                    std::error_code(static_cast<int>(code), std::system_category()),
                    SystemText(code), Utf8(folder.wstring()));
  }
}

ProgramEnd RunEditorOn(const std::string& command, const std::string& file, const std::string&) {
  // The system takes the first word for the program, as cmd does; a name in
  // Windows cannot hold a quote, so the file's needs no escaping.
  std::wstring line = Wide(command) + L" \"" + Wide(file) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ::SetConsoleCtrlHandler(LeaveToEditor, TRUE);
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    const DWORD code = ::GetLastError();
    ::SetConsoleCtrlHandler(LeaveToEditor, FALSE);
    throw std::runtime_error("cannot start the editor " + command + " (" + SystemText(code) + ")");
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  const BOOL told = ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hProcess);
  ::SetConsoleCtrlHandler(LeaveToEditor, FALSE);
  if (told && status == 0) return {true, {}};
  return {false,
          told ? "exited with status " + std::to_string(status) : "ended, its status unknown"};
}

}  // namespace welinor
