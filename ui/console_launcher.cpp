#include "ui/console_launcher.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

void ReleaseConsoleLauncher() {
  std::wstring name(256, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(LauncherEventVariable, name.data(),
                                                 static_cast<DWORD>(name.size()));
  if (length == 0 || length >= name.size()) return;
  name.resize(length);
  // Not passed on to programs started later, such as a file dialog's helpers.
  ::SetEnvironmentVariableW(LauncherEventVariable, nullptr);
  if (!name.starts_with(LauncherEventPrefix)) return;
  const HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (event == nullptr) return;
  // Reopened on NUL, the C streams close the console's handles they were made from.
  std::fflush(stdout);
  std::fflush(stderr);
  const struct {
    FILE* file;
    const char* mode;
    DWORD id;
  } streams[] = {{stdin, "r", STD_INPUT_HANDLE},
                 {stdout, "w", STD_OUTPUT_HANDLE},
                 {stderr, "w", STD_ERROR_HANDLE}};
  for (const auto& stream : streams) {
    if (std::freopen("NUL", stream.mode, stream.file) != nullptr) {
      ::SetStdHandle(stream.id, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream.file))));
    } else {
      ::SetStdHandle(stream.id, nullptr);
    }
  }
  ::SetEvent(event);
  ::CloseHandle(event);
}

#else

void ReleaseConsoleLauncher() {}

#endif
