#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "storage/io_error.h"
#include "storage/native_file.h"
#include "storage/replacement_name.h"
#include "storage/utf8.h"
#include "storage/windows_names.h"

// ntdll's own call, which winternl.h leaves out, and the status it ends a read past
// the end with (ntstatus.h clashes with windows.h).
extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                     PIO_STATUS_BLOCK done, PVOID buffer, ULONG size,
                                     PLARGE_INTEGER offset, PULONG key);
constexpr NTSTATUS StatusEndOfFile = static_cast<NTSTATUS>(0xC0000011L);
extern "C" NTSTATUS NTAPI NtSetInformationFile(HANDLE file, PIO_STATUS_BLOCK done,
                                               PVOID information, ULONG size,
                                               FILE_INFORMATION_CLASS kind);

namespace welinor {

namespace {

// What other programs may do with a file while it is open here: read and write it,
// as this program lets them. Not delete or rename it: a file replaced or removed
// under an open handle would take what is written through the handle with it, and
// a program that is in the middle of replacing the file keeps it from us until done.
constexpr DWORD ShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Win32 error codes are small positive numbers and already match the element
// file's codes 2 to 5, so they pass through as they are. The failure names `name`.
[[noreturn]] void ThrowCode(DWORD code, const std::string& name) {
  const int shown = static_cast<int>(code);
  // The number alone would not tell the person what keeps them out.
  if (code == ERROR_SHARING_VIOLATION)
    throw IoError(shown, "another program has it open and does not share it", name);
  throw IoError(shown, IoErrorMessage(shown), name);
}

[[noreturn]] void ThrowLastError(const std::string& name) { ThrowCode(::GetLastError(), name); }

// Paths are UTF-8 everywhere else; the wide calls need UTF-16. Failures name `name`.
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

std::string Utf8(const wchar_t* wide, int length) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
  return text;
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
    throw IoError(ERROR_FILENAME_EXCED_RANGE, "the name is too long for the file system", path);
}

void RefuseUnlessOnDisk(HANDLE handle, const std::string& path) {
  if (::GetFileType(handle) == FILE_TYPE_DISK) return;
  ::CloseHandle(handle);
  ReplacementFile::FailNotRegular(path);
}

HANDLE OpenOrThrow(const std::string& path, NameUse use, DWORD access, DWORD disposition,
                   DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  RefuseWindowsName(path, use);
  const std::wstring wide = WidePath(path, path);
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), access, ShareMode, nullptr, disposition, flags, nullptr);
  // CREATE_ALWAYS sets ERROR_ALREADY_EXISTS when it truncated a file; that is success.
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError(path);
  RefuseUnlessOnDisk(handle, path);
  return handle;
}

// On a handle opened without FILE_FLAG_OVERLAPPED the call completes before it
// returns and reads or writes at the offset given here.
OVERLAPPED AtOffset(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

// Pipes and consoles take large requests badly; a gigabyte at a time is plenty.
DWORD ClampedSize(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// A console shows characters, not bytes: what is written to one, UTF-8 as
// everywhere else, goes to it as UTF-16, whatever code page it uses. Returns how
// many bytes it took. Failures name `name`.
std::size_t WriteToConsole(HANDLE handle, std::span<const std::uint8_t> bytes,
                           const std::string& name) {
  // Up to a gigabyte, cut before a character, never inside one.
  std::size_t size = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
  while (size < bytes.size() && size > 0 && (bytes[size] & 0xC0) == 0x80) --size;
  if (size == 0) return 0;
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  const int length = static_cast<int>(size);
  // Malformed bytes (--raw ones) show as U+FFFD rather than stopping the output.
  const int wideLength = ::MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
  if (wideLength == 0) ThrowLastError(name);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, 0, text, length, wide.data(), wideLength) == 0)
    ThrowLastError(name);
  // Consoles take large writes badly; a piece never ends inside a surrogate pair.
  constexpr std::size_t Piece = 8192;
  for (std::size_t at = 0; at < wide.size();) {
    std::size_t count = std::min(Piece, wide.size() - at);
    if (at + count < wide.size() && wide[at + count - 1] >= 0xD800 && wide[at + count - 1] < 0xDC00)
      --count;
    DWORD written = 0;
    if (!::WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(count), &written, nullptr))
      ThrowLastError(name);
    if (written == 0) ThrowCode(ERROR_WRITE_FAULT, name);
    at += written;
  }
  return size;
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

// The name of the new file beside `path`, within both limits whatever the file
// system, so that it fits where the target's name fits.
std::string TemporaryPath(const std::string& path, std::uint32_t random) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + ReplacementName(std::string_view(path).substr(start), random,
                                                 {.bytes = 255, .utf16Units = 255});
}

// The name the system's own calls take: "\\??\\" and the whole path.
std::wstring NtPath(const std::wstring& path) {
  const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  const DWORD got = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (got == 0 || got >= length) return {};
  full.resize(got);
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
    return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Gives the open file the name `to` too, in place of a file there where `replace`
// says so, in one step. False, with the system's code as the last error, where the
// file system has no second names.
bool LinkOver(HANDLE handle, const std::wstring& to, bool replace) {
  const std::wstring name = NtPath(to);
  if (name.empty()) return false;
  // FILE_LINK_INFORMATION, which winternl.h leaves out.
  struct LinkInformation {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
  };
  std::vector<unsigned char> buffer(sizeof(LinkInformation) + name.size() * sizeof(WCHAR));
  auto* link = reinterpret_cast<LinkInformation*>(buffer.data());
  link->ReplaceIfExists = replace ? TRUE : FALSE;
  link->RootDirectory = nullptr;
  link->FileNameLength = static_cast<ULONG>(name.size() * sizeof(WCHAR));
  std::copy(name.begin(), name.end(), link->FileName);
  IO_STATUS_BLOCK done{};
  constexpr auto FileLinkInformation = static_cast<FILE_INFORMATION_CLASS>(11);
  const NTSTATUS status = ::NtSetInformationFile(
      handle, &done, buffer.data(), static_cast<ULONG>(buffer.size()), FileLinkInformation);
  if (status >= 0) return true;
  ::SetLastError(::RtlNtStatusToDosError(status));
  return false;
}

// Where the file system has no second names (FAT, exFAT): keeps the file opened to
// be deleted on close after all, and renames it over `to` through its handle.
bool KeepAndRenameOver(HANDLE handle, const std::wstring& to, bool replace) {
  // FILE_DISPOSITION_INFO_EX, Windows 10 1709 and later: clears the delete on close
  // that the file was opened with.
  struct DispositionEx {
    ULONG Flags;
  };
  constexpr ULONG DoNotDelete = 0x0, OnClose = 0x8;
  DispositionEx keep{DoNotDelete | OnClose};
  constexpr auto FileDispositionInfoExClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  if (!::SetFileInformationByHandle(handle, FileDispositionInfoExClass, &keep, sizeof keep))
    return false;
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(WCHAR));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(WCHAR));
  std::copy(to.begin(), to.end(), rename->FileName);
  if (::SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                   static_cast<DWORD>(buffer.size())))
    return true;
  const DWORD error = ::GetLastError();
  // Not moved: gone with its handle again.
  DispositionEx remove{0x1 | OnClose};
  ::SetFileInformationByHandle(handle, FileDispositionInfoExClass, &remove, sizeof remove);
  ::SetLastError(error);
  return false;
}

// A turn at replacing one file (by its volume and file index), held while alive.
// Without a file to name it after, the turn is always taken.
class Turn {
 public:
  // Failures name `target`.
  Turn(const ReplacementFile::Identity* file, std::chrono::milliseconds limit,
       const std::function<void()>& stillWaiting, const std::string& target) {
    if (file == nullptr) {
      taken_ = true;
      return;
    }
    const std::wstring name = L"welinor-replacement-" + std::to_wstring(file->device) + L"-" +
                              std::to_wstring(file->file);
    // Across the sessions of the machine where this user may, else within its own.
    mutex_ = ::CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
    if (mutex_ == nullptr) mutex_ = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    if (mutex_ == nullptr) ThrowLastError(target);
    const auto wait = [&](std::chrono::milliseconds time) {
      const DWORD result = ::WaitForSingleObject(mutex_, static_cast<DWORD>(time.count()));
      // Abandoned: its holder ended within its turn, and the turn passes on.
      return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    };
    const std::chrono::milliseconds second(1000);
    taken_ = wait(std::min(limit, second));
    if (!taken_ && limit > second) {
      if (stillWaiting) stillWaiting();
      taken_ = wait(limit - second);
    }
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() {
    if (mutex_ == nullptr) return;
    if (taken_) ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }
  bool Taken() const { return taken_; }
  // Hands the taken turn's mutex over, to be released with ReleaseMutex on this thread.
  HANDLE Keep() { return taken_ ? std::exchange(mutex_, nullptr) : nullptr; }

 private:
  HANDLE mutex_ = nullptr;
  bool taken_ = false;
};

}  // namespace

std::string SystemErrorText(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string words;
  if (length > 0 && buffer != nullptr) words = Utf8(buffer, static_cast<int>(length));
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!words.empty() && (words.back() == '.' || words.back() == ' ' || words.back() == '\r' ||
                            words.back() == '\n'))
    words.pop_back();
  return words;
}

// A pipe without a reader fails the write, and kills nothing: Windows says the pipe
// is being closed, or not connected any more, or broken.
bool IsBrokenPipe(const IoError& error) {
  const int code = error.Code();
  return code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_BROKEN_PIPE;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Wtf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

NameLookup LookUpName(const std::string& path) {
  if (NamesWindowsDevice(path)) return {true, 0, "a device, not a file"};
  WIN32_FILE_ATTRIBUTE_DATA data{};
  try {
    if (!::GetFileAttributesExW(WidePath(path, path).c_str(), GetFileExInfoStandard, &data))
      return {};
  } catch (const IoError&) {
    return {};  // a name the system cannot take; opening it says why
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {true, 0, "a folder, not a file"};
  return {true, (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, {}};
}

std::string FullName(const std::string& name) {
  std::wstring wide;
  try {
    wide = WidePath(name, name);
  } catch (const IoError&) {
    return name;
  }
  const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return name;
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return name;
  return Utf8(full.data(), static_cast<int>(written));
}

std::string ResolvedFolderOf(const std::string& path) {
  const std::string full = FullName(path);
  const auto separator = full.find_last_of("\\/");
  if (separator == std::string::npos) return full;
  // A drive's own folder keeps its separator: "C:" alone is that drive's current folder.
  if (separator > 0 && full[separator - 1] == ':') return full.substr(0, separator + 1);
  return full.substr(0, separator);
}

StandardStreams TakeStandardStreams() {
  // Handles are not numbered like descriptors: a file opened later never becomes
  // one of the streams, and a missing stream fails on use by itself.
  return {NativeFile::StandardInput(), NativeFile::StandardOutput(), NativeFile::StandardError()};
}

void NativeFile::Discard() noexcept {
  const HANDLE handle = std::exchange(handle_, InvalidHandle);
  if (handle != InvalidHandle && owned_) ::CloseHandle(handle);
}

NativeFile NativeFile::OpenReadWrite(const std::string& path) {
  return NativeFile(OpenOrThrow(path, NameUse::Open, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING),
                    path);
}

NativeFile NativeFile::CreateReadWrite(const std::string& path) {
  return NativeFile(OpenOrThrow(path, NameUse::New, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS),
                    path);
}

NativeFile NativeFile::OpenReadOnly(const std::string& path) {
  // Read only ever from start to end: the cache may read ahead far.
  return NativeFile(
      OpenOrThrow(path, NameUse::Open, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN),
      path);
}

NativeFile NativeFile::StandardInput() {
  NativeFile stream(::GetStdHandle(STD_INPUT_HANDLE), "standard input", false);
  stream.console_ = IsConsole(stream.handle_);
  return stream;
}

NativeFile NativeFile::StandardOutput() {
  NativeFile stream(::GetStdHandle(STD_OUTPUT_HANDLE), "standard output", false);
  stream.console_ = IsConsole(stream.handle_);
  return stream;
}

NativeFile NativeFile::StandardError() {
  NativeFile stream(::GetStdHandle(STD_ERROR_HANDLE), "standard error", false);
  stream.console_ = IsConsole(stream.handle_);
  return stream;
}

std::optional<NativeFile> NativeFile::ParentConsole() {
  if (::AttachConsole(ATTACH_PARENT_PROCESS) == 0) return std::nullopt;
  const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return std::nullopt;
  NativeFile stream(console, "console");
  stream.console_ = IsConsole(console);
  return stream;
}

// Not ReadFile with an OVERLAPPED: its pointer becomes the call's completion context,
// which wine hands to wineserver on every call, port or not. The two reading threads
// then took 1.8 x as long for info -k of 1 GiB as reading in order; without a context
// no request is made.
std::size_t NativeFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  IO_STATUS_BLOCK done{};
  const NTSTATUS status = ::NtReadFile(handle_, nullptr, nullptr, nullptr, &done, buffer.data(),
                                       ClampedSize(buffer.size()), &at, nullptr);
  // A positioned read at or past the end fails instead of returning zero bytes.
  if (status == StatusEndOfFile) return 0;
  if (status < 0) ThrowCode(::RtlNtStatusToDosError(status), name_);
  return done.Information;
}

std::size_t NativeFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  OVERLAPPED overlapped = AtOffset(offset);
  DWORD count = 0;
  if (!::WriteFile(handle_, bytes.data(), ClampedSize(bytes.size()), &count, &overlapped))
    ThrowLastError(name_);
  return count;
}

std::size_t NativeFile::Read(std::span<std::uint8_t> buffer) {
  DWORD count = 0;
  if (!::ReadFile(handle_, buffer.data(), ClampedSize(buffer.size()), &count, nullptr)) {
    // The writing end of a pipe has gone: that is the end of the input.
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    ThrowCode(error, name_);
  }
  return count;
}

std::size_t NativeFile::Write(std::span<const std::uint8_t> bytes) {
  if (console_) return WriteToConsole(handle_, bytes, name_);
  DWORD count = 0;
  if (!::WriteFile(handle_, bytes.data(), ClampedSize(bytes.size()), &count, nullptr))
    ThrowLastError(name_);
  return count;
}

std::uint64_t NativeFile::Position() const {
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(handle_, LARGE_INTEGER{}, &position, FILE_CURRENT)) ThrowLastError(name_);
  return static_cast<std::uint64_t>(position.QuadPart);
}

void NativeFile::SetPosition(std::uint64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  if (!::SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) ThrowLastError(name_);
}

void NativeFile::Skip(std::uint64_t count) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(count);
  if (!::SetFilePointerEx(handle_, distance, nullptr, FILE_CURRENT)) ThrowLastError(name_);
}

void NativeFile::SetSize(std::uint64_t size) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle_))
    ThrowLastError(name_);
}

std::uint64_t NativeFile::Size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_, &size)) ThrowLastError(name_);
  return static_cast<std::uint64_t>(size.QuadPart);
}

void NativeFile::Sync() {
  if (::FlushFileBuffers(handle_)) return;
  const DWORD error = ::GetLastError();
  // Devices and pipes keep nothing to force (wine refuses with error 87 for them).
  if (::GetFileType(handle_) != FILE_TYPE_DISK) return;
  ThrowCode(error, name_);
}

// Windows writes out in the background on its own, and has no call that starts it
// without waiting; nor any to drop one file's cached pages.
void NativeFile::StartWriteOut() {}
void NativeFile::DropCachedPages() {}

FileIdentity NativeFile::Identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_, &info)) ThrowLastError(name_);
  return IdentityOf(info);
}

FileStamp NativeFile::Stamp() const {
  FileStamp stamp;
  if (!StampOf(handle_, stamp)) ThrowLastError(name_);
  return stamp;
}

bool NativeFile::LockWhole() {
  // Windows holds writes to a range another handle has locked: without the whole
  // file's lock first, a write into such a range would fail halfway through.
  OVERLAPPED start = AtOffset(0);
  if (::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &start))
    return true;
  const DWORD error = ::GetLastError();
  return error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING;
}

bool NativeFile::IsTerminal() const { return console_; }

bool NativeFile::IsRegularFile() const { return ::GetFileType(handle_) == FILE_TYPE_DISK; }

// Windows takes this advice only when a file is opened, as OpenReadOnly gives it.
void NativeFile::AdviseReadingInOrder() {}

void NativeFile::Close() {
  if (!IsOpen()) return;
  const HANDLE handle = std::exchange(handle_, InvalidHandle);
  // The handle is gone whatever CloseHandle reports, so never retry it.
  if (owned_ && !::CloseHandle(handle)) ThrowLastError(name_);
}

ReplacementFile::ReplacementFile(const std::string& target, Target kind, Other other)
    : target_(target), replaced_(target) {
  RefuseWindowsName(target, kind == Target::MustExist ? NameUse::Replace : NameUse::New);
  const std::wstring wide = WidePath(replaced_, target_);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      other == Other::Refuse)
    FailNotRegular(target_);
  // Opened as OpenReadWrite opens a file, so refused where it would be.
  const HANDLE existing = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareMode,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    current_ = NativeFile(existing, target_);
    // Unlike on POSIX no device is written in place: the name may stand for a
    // device that a file of the same name in a folder would never reach.
    if (::GetFileType(existing) != FILE_TYPE_DISK) FailNotRegular(target_);
    existed_ = true;
    identity_ = IdentityOf(existing);
  } else if (const DWORD error = ::GetLastError();
             error != ERROR_FILE_NOT_FOUND || kind == Target::MustExist) {
    ThrowCode(error, target_);
  }

  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const std::string candidate = TemporaryPath(replaced_, static_cast<std::uint32_t>(random()));
    // Shared with nobody: no other program has any business with it. Made to go
    // with its handle, however the process ends: its name never outlives it.
    const HANDLE handle = ::CreateFileW(
        WidePath(candidate, target_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      temporary_ = candidate;
      file_ = NativeFile(handle, target_);
      pending_ = true;
      return;
    }
    const DWORD error = ::GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100)
      ThrowCode(error, target_);
  }
}

void RemoveUnfinishedFilesOnSignals() {}

FileStamp ReplacementFile::StampOfPlaced(const FileIdentity& made) const {
  FileStamp stamp{made, 0};
  const HANDLE placed = ::CreateFileW(WidePath(replaced_, target_).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (placed == INVALID_HANDLE_VALUE) return stamp;
  FileStamp found;
  if (StampOf(placed, found) && found.identity.device == made.device &&
      found.identity.file == made.file)
    stamp = found;
  ::CloseHandle(placed);
  return stamp;
}

void ReplacementFile::HoldTurn() {
  if (turn_ != nullptr) return;
  Turn turn(existed_ ? &identity_ : nullptr, waitLimit_, stillWaiting_, target_);
  if (!turn.Taken()) FailHeld();
  turn_ = turn.Keep();
}

// Opening the target for writing and making the new file beside it showed already
// what the system allows.
void ReplacementFile::TakeTurn() { HoldTurn(); }

void ReplacementFile::LetTurnGo() noexcept {
  if (turn_ == nullptr) return;
  ::ReleaseMutex(turn_);
  ::CloseHandle(std::exchange(turn_, nullptr));
}

// The new file goes with its handle, which Discard has closed.
void ReplacementFile::RemoveTemporary() noexcept {}

void ReplacementFile::PutInPlace() {
  const std::wstring to = WidePath(replaced_, target_);
  // Two replacements of one file take turns from the check to the move, so the
  // second sees the first one's file. A file held open cannot be replaced on every
  // Windows, so the turn is a mutex named after the file, not a lock on it.
  HoldTurn();
  struct TurnEnd {
    ReplacementFile* replacement;
    ~TurnEnd() { replacement->LetTurnGo(); }
  } const end{this};
  // The target as it is now against the target as it was opened; the check opens it anew.
  current_ = NativeFile();
  const HANDLE now = ::CreateFileW(to.c_str(), FILE_READ_ATTRIBUTES, ShareMode, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (now != INVALID_HANDLE_VALUE) {
    const Identity found = IdentityOf(now);
    ::CloseHandle(now);
    if (!existed_ || !(found == identity_)) FailChanged();
  } else if (const DWORD error = ::GetLastError(); error == ERROR_SHARING_VIOLATION) {
    // Another program holds the target in a way that keeps it from being replaced.
    ThrowCode(error, target_);
  } else if (existed_ || ::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
    FailChanged();
  }
  // The new file takes the old one's attributes (hidden, archive and so on), as
  // they are now, through its handle.
  const DWORD attributes = ::GetFileAttributesW(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(file_.handle_, FileBasicInfo, &basic, sizeof basic))
      ThrowLastError(target_);
  }
  // The new file gets the target's name as a second name, in place of the old file,
  // in one step; its own name still goes when the handle closes. Not ReplaceFileW:
  // under wine it leaves files of its own behind when it fails. A file that appeared
  // at a new target's name meanwhile is not replaced.
  if (!LinkOver(file_.handle_, to, existed_)) {
    const DWORD error = ::GetLastError();
    const bool noLinks = error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
                         error == ERROR_INVALID_PARAMETER;
    if (!noLinks || !KeepAndRenameOver(file_.handle_, to, existed_)) {
      const DWORD failed = noLinks ? ::GetLastError() : error;
      if (!existed_ && (failed == ERROR_ALREADY_EXISTS || failed == ERROR_FILE_EXISTS))
        FailChanged();
      // A file another program holds open is not replaced, even where it shares
      // deletion; one that nobody holds lets an opener in that shares nothing.
      if (existed_ && failed == ERROR_ACCESS_DENIED) {
        const HANDLE probe = ::CreateFileW(to.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
          ::CloseHandle(probe);
        } else if (::GetLastError() == ERROR_SHARING_VIOLATION) {
          throw IoError(static_cast<int>(failed),
                        "another program has it open, so it cannot be replaced; left as it is, "
                        "and nothing was written",
                        target_);
        }
      }
      ThrowCode(failed, target_);
    }
  }
  // In place, and forced to disk before; closing takes the temporary name with it.
  ::FlushFileBuffers(file_.handle_);
  file_ = NativeFile();
}

}  // namespace welinor
