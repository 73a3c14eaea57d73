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
#include "storage/replacement_file.h"
#include "storage/utf8.h"
#include "storage/windows_io.h"
#include "storage/windows_names.h"

// ntdll's own call, which winternl.h leaves out, and the status it ends a read past
// the end with (ntstatus.h clashes with windows.h).
extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                     PIO_STATUS_BLOCK done, PVOID buffer, ULONG size,
                                     PLARGE_INTEGER offset, PULONG key);
constexpr NTSTATUS StatusEndOfFile = static_cast<NTSTATUS>(0xC0000011L);
// msvcrt's split of the wide command line, which mingw's headers leave out.
struct StartupInfo {
  int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int wildcards,
                              StartupInfo* startup);

namespace welinor {

namespace {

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

}  // namespace

std::string SystemErrorText(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string words;
  if (length > 0 && buffer != nullptr) words = Utf8({buffer, length});
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!words.empty() && (words.back() == '.' || words.back() == ' ' || words.back() == '\r' ||
                            words.back() == '\n'))
    words.pop_back();
  return words;
}

// A pipe without a reader fails the write, and kills nothing: Windows says the pipe
// is being closed, or not connected any more, or broken.
bool IsBrokenPipe(const FileFailure& failure) {
  const auto* error = dynamic_cast<const IoError*>(&failure);
  if (error == nullptr) return false;
  const int code = error->Code();
  return code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_BROKEN_PIPE;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // argv's own split, from the wide command line: the runtime made argv from the
  // ANSI one by the same rules. CommandLineToArgvW would cost every start shell32's
  // load (a third of welinor-cli.exe's start under wine).
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  StartupInfo startup{};
  if (__wgetmainargs(&count, &wide, &environment, 0, &startup) != 0 || wide == nullptr ||
      count != argc)
    return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Wtf8(wide[i]));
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
  return Utf8({full.data(), written});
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

}  // namespace welinor
