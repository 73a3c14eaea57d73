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

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
}

std::string_view LastComponent(std::string_view path) {
  if (const std::size_t slash = path.find_last_of("\\/"); slash != std::string_view::npos)
    return path.substr(slash + 1);
  if (HasDrive(path)) path.remove_prefix(2);  // "C:NUL" is NUL too
  return path;
}

// Calls `visit` with each component of `path` in turn, the first without its drive
// ("C:kropka." is kropka. on drive C), until it returns false; returns whether none did.
template <typename Visit>
bool EachComponent(std::string_view path, Visit visit) {
  if (HasDrive(path)) path.remove_prefix(2);
  for (;;) {
    const std::size_t slash = path.find_first_of("\\/");
    if (!visit(path.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

bool NamesWindowsDevice(std::string_view path) {
  return InDeviceNamespace(path) || IsDeviceName(BaseName(LastComponent(path)));
}

std::string WindowsNameRefusal(std::string_view path, NameUse use) {
  const std::string so = use == NameUse::Open  ? ", so it cannot be opened"
                         : use == NameUse::New ? ", so nothing can be saved under this name"
                                               : ", so it cannot be replaced";
  if (InDeviceNamespace(path)) return std::string(path) + " names a device, not a file" + so;
  const std::string_view last = LastComponent(path);
  if (const std::string_view base = BaseName(last); IsDeviceName(base)) {
    if (base == last) return std::string(last) + " is a device, not a file" + so;
    return std::string(last) + " names the device " + Upper(base) + ", not a file" + so;
  }
  std::string refusal;
  EachComponent(path, [&](std::string_view component) {
    if (component.empty() || component == "." || component == "..") return true;
    const char end = component.back();
    if (end != '.' && end != ' ') return true;
    refusal.assign(1, '\'').append(component).append("' ends in a ");
    refusal.append(end == '.' ? "dot" : "space").append(", which Windows drops from names");
    refusal.append(so);
    return false;
  });
  return refusal;
}

bool EachComponentFits(std::string_view path, NameLimit limit) {
  return EachComponent(path,
                       [&](std::string_view component) { return NameFits(component, limit); });
}

}  // namespace welinor
