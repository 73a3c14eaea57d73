// Welinor.com, the console face of Welinor.exe: see console_launcher.h. cmd runs it for
// "Welinor" typed at the prompt, as PATHEXT puts .COM before .EXE. Its exit status is
// Welinor.exe's when that ends before its window (help, version, usage error), else 0.

#include <windows.h>

#include <string>

#include "ui/console_launcher.h"

namespace {

// The command line after the program's own name, which ends at the first space unless
// it is quoted (then at the closing quote), as the C runtime reads it.
std::wstring ArgumentsOf(const wchar_t* line) {
  const wchar_t* at = line;
  if (*at == L'"') {
    ++at;
    while (*at != L'\0' && *at != L'"') ++at;
    if (*at == L'"') ++at;
  } else {
    while (*at != L'\0' && *at != L' ' && *at != L'\t') ++at;
  }
  return at;
}

void Say(const std::wstring& text) {
  DWORD written = 0;
  const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  if (::WriteConsoleW(errors, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr))
    return;
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
  ::WriteFile(errors, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain() {
  std::wstring program(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0) return 1;
    if (length < program.size()) {
      program.resize(length);
      break;
    }
    program.resize(program.size() * 2);
  }
  const std::size_t dot = program.find_last_of(L'.');
  program = program.substr(0, dot) + L".exe";

  const std::wstring name = LauncherEventPrefix + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(::GetTickCount64());
  const HANDLE started = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  if (started == nullptr) return 1;
  ::SetEnvironmentVariableW(LauncherEventVariable, name.c_str());

  // The console's streams, or whatever they are redirected to, handed on as they are.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  for (const HANDLE stream : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (stream != nullptr && stream != INVALID_HANDLE_VALUE)
      ::SetHandleInformation(stream, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  std::wstring line = L"\"" + program + L"\"" + ArgumentsOf(::GetCommandLineW());
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    Say(L"Welinor: cannot start " + program + L" (error " + std::to_wstring(::GetLastError()) +
        L").\n");
    return 1;
  }
  ::CloseHandle(process.hThread);
  const HANDLE either[] = {process.hProcess, started};
  DWORD status = 0;
  if (::WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0 &&
      !::GetExitCodeProcess(process.hProcess, &status))
    status = 1;
  ::CloseHandle(process.hProcess);
  ::CloseHandle(started);
  return static_cast<int>(status);
}
