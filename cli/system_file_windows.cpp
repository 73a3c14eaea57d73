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

#include "element_file.h"
#include "failure.h"
#include "system_file.h"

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

}  // namespace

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

void SystemFile::Sync() {
  if (!::FlushFileBuffers(handle_)) Fail();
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
    // Refused exactly where the editor's Save would be refused.
    SystemFile::OpenForUpdate(replaced_).Close();
  } else if (kind == Target::MustExist) {
    FailWithLastError(target_);
  }

  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x~", static_cast<unsigned>(random()));
    const std::string candidate = replaced_ + suffix;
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

ReplacementFile::~ReplacementFile() {
  if (temporary_.empty()) return;
  file_ = SystemFile();
  ::DeleteFileW(WidePath(temporary_).c_str());
}

void ReplacementFile::Commit() {
  file_.Sync();
  file_.Close();
  const std::wstring from = WidePath(temporary_);
  const std::wstring to = WidePath(replaced_);
  // The new file takes the old one's attributes (hidden, archive and so on).
  const DWORD attributes = ::GetFileAttributesW(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !::SetFileAttributesW(from.c_str(), attributes))
    FailWithLastError(target_);
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    FailWithLastError(target_);
  temporary_.clear();
}

}  // namespace welinor::cli
