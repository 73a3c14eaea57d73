#include "storage/windows_names.h"

#include <array>
#include <cctype>

namespace welinor {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
  }
  return true;
}

// The name Windows compares with its device names: the component up to its first
// dot or colon, without the spaces that end it.
std::string_view BaseName(std::string_view component) {
  std::string_view base = component.substr(0, component.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return base;
}

bool IsDeviceName(std::string_view base) {
  constexpr std::array<std::string_view, 6> Plain = {"CON", "PRN",    "AUX",
                                                     "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view name : Plain) {
    if (EqualsIgnoringCase(base, name)) return true;
  }
  if (base.size() < 4 || !(EqualsIgnoringCase(base.substr(0, 3), "COM") ||
                           EqualsIgnoringCase(base.substr(0, 3), "LPT")))
    return false;
  const std::string_view number = base.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // ¹ ² ³ in UTF-8.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Past \\.\ or \\?\ or \??\, with either separator, Windows passes the rest to the
// object manager as it is: only a drive's path or a share's is a file there.
bool InDeviceNamespace(std::string_view path) {
  if (path.size() < 4 || !IsSeparator(path[0]) || !IsSeparator(path[3])) return false;
  const bool win32 = IsSeparator(path[1]) && (path[2] == '.' || path[2] == '?');
  const bool nt = path[1] == '?' && path[2] == '?';
  if (!win32 && !nt) return false;
  const std::string_view rest = path.substr(4);
  const bool onDrive =
      rest.size() > 3 && IsDriveLetter(rest[0]) && rest[1] == ':' && IsSeparator(rest[2]);
  const bool onShare =
      rest.size() > 4 && EqualsIgnoringCase(rest.substr(0, 3), "UNC") && IsSeparator(rest[3]);
  return !onDrive && !onShare;
}

}  // namespace

bool NamesWindowsDevice(std::string_view path) {
  if (InDeviceNamespace(path)) return true;
  std::string_view last = path;
  if (const std::size_t slash = last.find_last_of("\\/"); slash != std::string_view::npos)
    last.remove_prefix(slash + 1);
  else if (last.size() >= 2 && IsDriveLetter(last[0]) && last[1] == ':')
    last.remove_prefix(2);  // "C:NUL" is NUL too
  return IsDeviceName(BaseName(last));
}

}  // namespace welinor
