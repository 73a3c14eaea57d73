#pragma once

// Internal to storage/: what the Windows file and its replacement share. Nothing
// here is for the layers above.

#include <windows.h>

#include <string>
#include <string_view>

#include "storage/native_file.h"
#include "storage/windows_names.h"

namespace welinor {

// What other programs may do with a file while it is open here: read and write it,
// as this program lets them. Not delete or rename it: a file replaced or removed
// under an open handle would take what is written through the handle with it, and
// a program that is in the middle of replacing the file keeps it from us until done.
constexpr DWORD ShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Win32 error codes are small positive numbers and already match the element
// file's codes 2 to 5, so they pass through as they are. The failure names `name`.
[[noreturn]] void ThrowCode(DWORD code, const std::string& name);
[[noreturn]] void ThrowLastError(const std::string& name);

// Paths are UTF-8 everywhere else; the wide calls need UTF-16. Failures name `name`.
std::wstring WidePath(const std::string& path, const std::string& name);

// Refuses a name Windows gives to a device or would change, and one too long.
void RefuseWindowsName(const std::string& path, NameUse use);

// UTF-16 from the system as UTF-8; a half of a pair becomes U+FFFD.
std::string Utf8(std::wstring_view wide);
// Each UTF-16 unit as UTF-8 would have it; a half of a pair keeps a form of its own.
std::string Wtf8(const wchar_t* wide);

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info);
FileIdentity IdentityOf(HANDLE handle);
// The identity with the last change, which SetFileTime does not touch.
bool StampOf(HANDLE handle, FileStamp& stamp);

}  // namespace welinor
