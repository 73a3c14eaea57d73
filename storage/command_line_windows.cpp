#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "storage/native_file.h"
#include "storage/windows_io.h"

namespace welinor {

// A file of its own: only a program that calls it loads shell32.
std::vector<std::string> Utf8CommandLine() {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Wtf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace welinor
