#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "element_file.h"
#include "native_file.h"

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

}  // namespace

NativeFile::NativeFile(NativeFile&& other) noexcept
    : handle_(std::exchange(other.handle_, InvalidHandle)) {}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) ::CloseHandle(handle_);
    handle_ = std::exchange(other.handle_, InvalidHandle);
  }
  return *this;
}

NativeFile::~NativeFile() {
  if (IsOpen()) ::CloseHandle(handle_);
}

NativeFile NativeFile::OpenReadWrite(const std::string& path) {
  return NativeFile(OpenWithDisposition(path, OPEN_EXISTING));
}

NativeFile NativeFile::CreateReadWrite(const std::string& path) {
  return NativeFile(OpenWithDisposition(path, CREATE_ALWAYS));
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

void NativeFile::Close() {
  if (!IsOpen()) return;
  // The handle is gone whatever CloseHandle reports, so never retry it.
  if (!::CloseHandle(std::exchange(handle_, InvalidHandle))) ThrowLastError();
}

}  // namespace welinor
