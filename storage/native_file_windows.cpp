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
#include <string>
#include <utility>

#include "storage/io_error.h"
#include "storage/native_file.h"
#include "storage/replacement_name.h"

namespace welinor {

namespace {

// Win32 error codes are small positive numbers and already match the element
// file's codes 2 to 5, so they pass through as they are.
[[noreturn]] void ThrowCode(DWORD code) { throw IoError(static_cast<int>(code)); }

[[noreturn]] void ThrowLastError() { ThrowCode(::GetLastError()); }

// Paths are UTF-8 everywhere else; the wide calls need UTF-16.
std::wstring WidePath(const std::string& path) {
  if (path.empty()) return {};
  // A NUL would silently cut the name short and open some other file.
  if (path.find('\0') != std::string::npos) ThrowCode(ERROR_INVALID_NAME);
  if (path.size() > static_cast<std::size_t>(INT_MAX)) ThrowCode(ERROR_FILENAME_EXCED_RANGE);
  const int length = static_cast<int>(path.size());
  const int wide_length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
  if (wide_length == 0) ThrowLastError();
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, wide.data(),
                            wide_length) == 0)
    ThrowLastError();
  return wide;
}

HANDLE OpenWithDisposition(const std::string& path, DWORD disposition) {
  const std::wstring wide = WidePath(path);
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CREATE_ALWAYS sets ERROR_ALREADY_EXISTS when it truncated a file; that is success.
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError();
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

DWORD ClampedSize(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
}

// One name may hold at most 255 UTF-16 units.
constexpr std::size_t NameLimit = 255;

}  // namespace

NativeFile::NativeFile(NativeFile&& other) noexcept
    : handle_(std::exchange(other.handle_, InvalidHandle)),
      temporary_(std::exchange(other.temporary_, {})),
      replaced_(std::exchange(other.replaced_, {})),
      replacesExisting_(other.replacesExisting_) {}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
  if (this != &other) {
    Discard();
    handle_ = std::exchange(other.handle_, InvalidHandle);
    temporary_ = std::exchange(other.temporary_, {});
    replaced_ = std::exchange(other.replaced_, {});
    replacesExisting_ = other.replacesExisting_;
  }
  return *this;
}

NativeFile::~NativeFile() { Discard(); }

void NativeFile::Discard() noexcept {
  if (IsOpen()) ::CloseHandle(std::exchange(handle_, InvalidHandle));
  if (temporary_.empty()) return;
  try {
    ::DeleteFileW(WidePath(std::exchange(temporary_, {})).c_str());
  } catch (...) {
    // The name was made from one that converted; it converts again.
  }
}

NativeFile NativeFile::OpenReadWrite(const std::string& path) {
  return NativeFile(OpenWithDisposition(path, OPEN_EXISTING));
}

NativeFile NativeFile::CreateReadWrite(const std::string& path) {
  return NativeFile(OpenWithDisposition(path, CREATE_ALWAYS));
}

NativeFile NativeFile::CreateReplacement(const std::string& target) {
  // Opened as OpenReadWrite opens it, so that exactly what a Save into the file
  // would be refused is refused here.
  const HANDLE existing = ::CreateFileW(WidePath(target).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool exists = existing != INVALID_HANDLE_VALUE;
  if (exists) {
    if (::GetFileType(existing) != FILE_TYPE_DISK) return NativeFile(existing);
    ::CloseHandle(existing);
  } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    ThrowCode(error);
  }

  const auto separator = target.find_last_of("\\/");
  const std::string prefix = separator == std::string::npos ? "" : target.substr(0, separator + 1);
  const std::string base = separator == std::string::npos ? target : target.substr(separator + 1);
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const std::string temporary =
        prefix + ReplacementName(base, random(), NameLimit, NameUnit::Utf16);
    const HANDLE handle = ::CreateFileW(WidePath(temporary).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      NativeFile file(handle);
      file.temporary_ = temporary;
      file.replaced_ = target;
      file.replacesExisting_ = exists;
      return file;
    }
    const DWORD error = ::GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100)
      ThrowCode(error);
  }
}

std::size_t NativeFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  OVERLAPPED overlapped = AtOffset(offset);
  DWORD count = 0;
  if (!::ReadFile(handle_, buffer.data(), ClampedSize(buffer.size()), &count, &overlapped)) {
    // A positioned read at or past the end fails instead of returning zero bytes.
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    ThrowLastError();
  }
  return count;
}

std::size_t NativeFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  OVERLAPPED overlapped = AtOffset(offset);
  DWORD count = 0;
  if (!::WriteFile(handle_, bytes.data(), ClampedSize(bytes.size()), &count, &overlapped))
    ThrowLastError();
  return count;
}

std::uint64_t NativeFile::Size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_, &size)) ThrowLastError();
  return static_cast<std::uint64_t>(size.QuadPart);
}

void NativeFile::Sync() {
  if (::FlushFileBuffers(handle_)) return;
  const DWORD error = ::GetLastError();
  // Devices and pipes keep nothing to force (wine refuses with error 87 for them).
  if (::GetFileType(handle_) != FILE_TYPE_DISK) return;
  ThrowCode(error);
}

void NativeFile::Commit() {
  if (!IsOpen()) return;
  try {
    Sync();
    if (temporary_.empty()) {
      Close();
      return;
    }
    if (!::CloseHandle(std::exchange(handle_, InvalidHandle))) ThrowLastError();
    const std::wstring from = WidePath(temporary_);
    const std::wstring to = WidePath(replaced_);
    // The new file takes the old one's attributes (hidden, archive and so on). Not
    // ReplaceFileW: under wine it leaves files of its own behind when it fails.
    if (replacesExisting_) {
      const DWORD attributes = ::GetFileAttributesW(to.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !::SetFileAttributesW(from.c_str(), attributes))
        ThrowLastError();
    }
    // A file that appeared at a new target's name meanwhile is not replaced.
    const DWORD flags =
        MOVEFILE_WRITE_THROUGH | (replacesExisting_ ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(from.c_str(), to.c_str(), flags)) ThrowLastError();
  } catch (...) {
    Discard();
    throw;
  }
  temporary_.clear();
}

void NativeFile::Close() {
  if (!temporary_.empty()) {
    Discard();
    return;
  }
  if (!IsOpen()) return;
  // The handle is gone whatever CloseHandle reports, so never retry it.
  if (!::CloseHandle(std::exchange(handle_, InvalidHandle))) ThrowLastError();
}

}  // namespace welinor
