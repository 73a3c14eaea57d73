#pragma once

#include "tests/support/test_only.h"

// What the window tests see of the current user's registry on Windows; elsewhere
// there is no registry and so no such key.

#ifdef _WIN32
#include <windows.h>
#endif

namespace welinor::test {

// True when HKEY_CURRENT_USER holds the key `path` with no value and no key in it.
inline bool UserKeyHoldsNothing(const wchar_t* path) {
#ifdef _WIN32
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  DWORD entries[2] = {};
  const bool read =
      RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &entries[0], nullptr, nullptr,
                       &entries[1], nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return read && entries[0] + entries[1] == 0;
#else
  (void)path;
  return false;
#endif
}

}  // namespace welinor::test
