// What the Windows halves of the file layer share: failures as IoError, UTF-16
// paths, the names refused before opening, and a file's identity.

#include "storage/windows_io.h"

#include <climits>
#include <string>
#include <system_error>

#include "storage/io_error.h"
#include "storage/utf8.h"
#include "storage/windows_names.h"

namespace welinor {

namespace {

// Win32's codes 2 to 5 are the element file's own failures of the same numbers.
IoErrorKind KindOfCode(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return IoErrorKind::FileNotFound;
    case ERROR_PATH_NOT_FOUND:
      return IoErrorKind::InvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES:
      return IoErrorKind::TooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return IoErrorKind::AccessDenied;
    default:
      return IoErrorKind::System;
  }
}

// Whether this runs under wine, whose drives are Linux file systems: there a name
// holds 255 bytes of UTF-8, where Windows counts 255 UTF-16 units.
bool UnderWine() {
  static const bool wine = [] {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

// How long one name in a path may be here.
NameLimit LongestName() {
  return UnderWine() ? NameLimit{.bytes = 255, .utf16Units = 255} : NameLimit{.utf16Units = 255};
}

}  // namespace

// Win32 error codes are small positive numbers and already match the element
// file's codes 2 to 5, so they pass through as they are. The failure names `name`.
[[noreturn]] void ThrowCode(DWORD code, const std::string& name) {
  const std::error_code system(static_cast<int>(code), std::system_category());
  // The number alone would not tell the person what keeps them out.
  if (code == ERROR_SHARING_VIOLATION)
    throw IoError(IoErrorKind::System, system, "another program has it open and does not share it",
                  name);
  throw IoError(KindOfCode(code), system, name);
}

[[noreturn]] void ThrowLastError(const std::string& name) { ThrowCode(::GetLastError(), name); }

// Paths are UTF-8 everywhere else; the wide calls need UTF-16. Failures name `name`.
std::string Utf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(wide.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
  return text;
}

std::wstring WidePath(const std::string& path, const std::string& name) {
  if (path.empty()) return {};
  // A NUL would silently cut the name short and open some other file.
  if (path.find('\0') != std::string::npos) ThrowCode(ERROR_INVALID_NAME, name);
  if (path.size() > static_cast<std::size_t>(INT_MAX)) ThrowCode(ERROR_FILENAME_EXCED_RANGE, name);
  const int length = static_cast<int>(path.size());
  const int wideLength =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
  if (wideLength == 0) ThrowLastError(name);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, wide.data(),
                            wideLength) == 0)
    ThrowLastError(name);
  return wide;
}

// Element files are files on a disk under the name they were given. A name Windows
// gives to a device is refused before it is opened, since opening a serial port or
// a printer may already reach it; so is one Windows would change, which would open
// or write another file than the one named; and one too long, which wine would
// report as a file not found. What turns out no disk file once open (a pipe, a
// device by another name) is refused then, before anything is read or written.
void RefuseWindowsName(const std::string& path, NameUse use) {
  if (std::string why = WindowsNameRefusal(path, use); !why.empty())
    throw ReplacementRefused(why, path);
  if (!EachComponentFits(path, LongestName()))
    throw IoError(IoErrorKind::System,
                  std::error_code(ERROR_FILENAME_EXCED_RANGE, std::system_category()),
                  "the name is too long for the file system", path);
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  return {info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
          join(info.nFileSizeHigh, info.nFileSizeLow),
          static_cast<std::int64_t>(
              join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

FileIdentity IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return {};
  return IdentityOf(info);
}

// The identity with the last change, which SetFileTime does not touch.
bool StampOf(HANDLE handle, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(handle, &info) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return false;
  stamp = {IdentityOf(info), basic.ChangeTime.QuadPart};
  return true;
}

// Each UTF-16 unit as UTF-8 would have it, a pair as its one character: a half of
// a pair without the other, which a Windows name may hold, keeps a form of its own
// (the bytes ED A0 80 to ED BF BF) that no valid UTF-8 has, rather than becoming
// U+FFFD, which would name another file.
std::string Wtf8(const wchar_t* wide) {
  std::string text;
  for (const wchar_t* at = wide; *at != 0; ++at) {
    char32_t unit = static_cast<char16_t>(*at);
    if (unit >= 0xD800 && unit <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char16_t>(at[1]) - 0xDC00);
      ++at;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      text += static_cast<char>(0xE0 | (unit >> 12));
      text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (unit & 0x3F));
      continue;
    }
    char bytes[MaxUtf8Length];
    text.append(bytes, EncodeUtf8(unit, bytes));
  }
  return text;
}

}  // namespace welinor
