#include "ui/no_settings.h"

#include <QSettings>
#include <QString>

#ifdef _WIN32
#include <windows.h>
#endif

void KeepNoSettings() {
  for (const auto scope : {QSettings::UserScope, QSettings::SystemScope}) {
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
    }
  }
}

#ifdef _WIN32

namespace {

// Deletes the user's key at `path` if it exists and holds neither values nor keys.
// RegDeleteKeyW alone would take its values with it.
void DeleteIfEmpty(const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  DWORD keys = 0;
  DWORD values = 0;
  const LONG queried = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &keys, nullptr, nullptr,
                                        &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (queried == ERROR_SUCCESS && keys == 0 && values == 0) RegDeleteKeyW(HKEY_CURRENT_USER, path);
}

}  // namespace

void RemoveEmptyDialogSettings() {
  // The inner key first: the outer one holds it until then.
  DeleteIfEmpty(L"Software\\QtProject\\OrganizationDefaults");
  DeleteIfEmpty(L"Software\\QtProject");
}

#else

void RemoveEmptyDialogSettings() {}

#endif
