#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <utility>

#include "cli/failure.h"
#include "cli/system_file.h"
#include "storage/element_file.h"
#include "storage/replacement_name.h"

namespace welinor::cli {

namespace {

// Win32 error codes already match the element file's codes 2 to 5, so they pass
// through as they are, as in the element file itself.
[[noreturn]] void FailWithCode(const std::string& name, DWORD code) {
  throw FileFailure(name, static_cast<int>(code));
}

[[noreturn]] void FailWithLastError(const std::string& name) {
  FailWithCode(name, ::GetLastError());
}

// Paths are UTF-8 everywhere else; the wide calls need UTF-16.
std::wstring WidePath(const std::string& path) {
  if (path.empty()) return {};
  // A NUL would silently cut the name short and open some other file.
  if (path.find('\0') != std::string::npos) FailWithCode(path, ERROR_INVALID_NAME);
  if (path.size() > static_cast<std::size_t>(INT_MAX))
    FailWithCode(path, ERROR_FILENAME_EXCED_RANGE);
  const int length = static_cast<int>(path.size());
  const int wideLength =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
  if (wideLength == 0) FailWithLastError(path);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, wide.data(),
                            wideLength) == 0)
    FailWithLastError(path);
  return wide;
}

HANDLE OpenFile(const std::string& path, DWORD access, DWORD disposition, const std::string& name,
                DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  const std::wstring wide = WidePath(path);
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) FailWithLastError(name);
  return handle;
}

DWORD ClampedSize(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
}

ReplacementFile::Identity IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return {};
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  return {info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
          join(info.nFileSizeHigh, info.nFileSizeLow),
          static_cast<std::int64_t>(
              join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

// The name of the new file beside `path`, where a name holds at most 255 UTF-16 units.
std::string TemporaryPath(const std::string& path, std::uint32_t random) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) +
         ReplacementName(std::string_view(path).substr(start), random, 255, NameUnit::Utf16);
}

}  // namespace

std::string SystemErrorText(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string words;
  if (length > 0 && buffer != nullptr) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    words.assign(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), words.data(), size, nullptr,
                          nullptr);
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!words.empty() && (words.back() == '.' || words.back() == ' ' || words.back() == '\r' ||
                            words.back() == '\n'))
    words.pop_back();
  return words;
}

StandardStreams TakeStandardStreams() {
  // Handles are not numbered like descriptors: a file opened later never becomes
  // one of the streams, and a missing stream fails on use by itself.
  return {SystemFile::StandardInput(), SystemFile::StandardOutput(), SystemFile::StandardError()};
}

SystemFile SystemFile::OpenForReading(const std::string& path) {
  // Read only ever from start to end: the cache may read ahead far.
  return SystemFile(OpenFile(path, GENERIC_READ, OPEN_EXISTING, path, FILE_FLAG_SEQUENTIAL_SCAN),
                    true, path);
}

SystemFile SystemFile::OpenForUpdate(const std::string& path) {
  return SystemFile(OpenFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, path), true, path);
}

SystemFile SystemFile::StandardInput() {
  return SystemFile(::GetStdHandle(STD_INPUT_HANDLE), false, "standard input");
}

SystemFile SystemFile::StandardOutput() {
  return SystemFile(::GetStdHandle(STD_OUTPUT_HANDLE), false, "standard output");
}

SystemFile SystemFile::StandardError() {
  return SystemFile(::GetStdHandle(STD_ERROR_HANDLE), false, "standard error");
}

SystemFile SystemFile::ClosedStream(std::string name) {
  return SystemFile(InvalidHandle, false, std::move(name));
}

SystemFile::SystemFile(SystemFile&& other) noexcept
    : handle_(std::exchange(other.handle_, InvalidHandle)),
      owned_(other.owned_),
      name_(std::move(other.name_)) {}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
  if (this != &other) {
    if (IsOpen() && owned_) ::CloseHandle(handle_);
    handle_ = std::exchange(other.handle_, InvalidHandle);
    owned_ = other.owned_;
    name_ = std::move(other.name_);
  }
  return *this;
}

SystemFile::~SystemFile() {
  if (IsOpen() && owned_) ::CloseHandle(handle_);
}

void SystemFile::Fail() const { FailWithLastError(name_); }

std::size_t SystemFile::Read(std::span<std::uint8_t> buffer) {
  DWORD count = 0;
  if (!::ReadFile(handle_, buffer.data(), ClampedSize(buffer.size()), &count, nullptr)) {
    // The writing end of a pipe has gone: that is the end of the input.
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    FailWithCode(name_, error);
  }
  return count;
}

std::size_t SystemFile::WriteOnce(std::span<const std::uint8_t> bytes) {
  DWORD count = 0;
  if (!::WriteFile(handle_, bytes.data(), ClampedSize(bytes.size()), &count, nullptr)) Fail();
  return count;
}

void SystemFile::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t count = WriteOnce(bytes);
    if (count == 0) throw FileFailure(name_, IoErrorDiskFull);
    bytes = bytes.subspan(count);
  }
}

void SystemFile::Skip(std::uint64_t count) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(count);
  if (!::SetFilePointerEx(handle_, distance, nullptr, FILE_CURRENT)) Fail();
}

void SystemFile::SetSize(std::uint64_t size) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle_))
    Fail();
}

void SystemFile::Sync() {
  if (!::FlushFileBuffers(handle_)) Fail();
}

// Windows writes out in the background on its own, and has no call that starts it
// without waiting for it.
void SystemFile::StartWriteOut() {}

bool SystemFile::IsTerminal() const {
  DWORD mode = 0;
  return ::GetConsoleMode(handle_, &mode) != 0;
}

bool SystemFile::ReadOnceInOrder() { return ::GetFileType(handle_) == FILE_TYPE_DISK; }

void SystemFile::Close() {
  if (!IsOpen()) return;
  const HANDLE handle = std::exchange(handle_, InvalidHandle);
  // The handle is gone whatever CloseHandle reports, so never retry it.
  if (owned_ && !::CloseHandle(handle)) Fail();
}

ReplacementFile::ReplacementFile(const std::string& target, Target kind)
    : target_(target), replaced_(target) {
  const std::wstring wide = WidePath(replaced_);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      throw Failure(target_ + ": not a regular file, so it cannot be replaced");
    // Opened as the editor opens a file to save into, so refused where it would be.
    current_ = SystemFile::OpenForUpdate(replaced_);
    existed_ = true;
    identity_ = IdentityOf(current_.handle_);
  } else if (kind == Target::MustExist) {
    FailWithLastError(target_);
  }

  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const std::string candidate = TemporaryPath(replaced_, static_cast<std::uint32_t>(random()));
    const HANDLE handle = ::CreateFileW(WidePath(candidate).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      temporary_ = candidate;
      file_ = SystemFile(handle, true, target_);
      return;
    }
    const DWORD error = ::GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100)
      FailWithCode(target_, error);
  }
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() noexcept {
  if (temporary_.empty()) return;
  file_ = SystemFile();
  try {
    ::DeleteFileW(WidePath(temporary_).c_str());
  } catch (...) {
    // The name was made from a valid one; it converts.
  }
  temporary_.clear();
}

void ReplacementFile::FailChanged() const {
  throw Failure(target_ +
                ": changed by another program meanwhile; left as that program made it, "
                "and nothing was written");
}

void ReplacementFile::Commit() {
  file_.Sync();
  file_.Close();
  const std::wstring from = WidePath(temporary_);
  const std::wstring to = WidePath(replaced_);
  // The target as it is now against the target as it was opened. A file held open
  // cannot be replaced on every Windows, so the check opens it anew.
  current_ = SystemFile();
  const HANDLE now = ::CreateFileW(to.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (now != INVALID_HANDLE_VALUE) {
    const Identity found = IdentityOf(now);
    ::CloseHandle(now);
    if (!existed_ || !(found == identity_)) FailChanged();
  } else if (existed_ || ::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
    FailChanged();
  }
  // The new file takes the old one's attributes (hidden, archive and so on).
  const DWORD attributes = ::GetFileAttributesW(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !::SetFileAttributesW(from.c_str(), attributes))
    FailWithLastError(target_);
  const DWORD flags =
      existed_ ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_WRITE_THROUGH;
  if (!::MoveFileExW(from.c_str(), to.c_str(), flags)) {
    if (!existed_ && ::GetLastError() == ERROR_ALREADY_EXISTS) FailChanged();
    FailWithLastError(target_);
  }
  temporary_.clear();
}

}  // namespace welinor::cli
