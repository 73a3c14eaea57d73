// What the file layer does alike on every platform; the rest is in
// native_file_posix.cpp and native_file_windows.cpp.

#include "storage/native_file.h"

#include <utility>

#include "storage/io_error.h"

namespace welinor {

// Passes a handle between objects so that one alone releases it, and builds full writes and a
// synced close from the platform's own calls.
NativeFile::NativeFile(NativeFile&& other) noexcept
    : handle_(std::exchange(other.handle_, InvalidHandle)),
      owned_(other.owned_),
      name_(std::move(other.name_)) {
#ifdef _WIN32
  console_ = other.console_;
#endif
}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
  if (this != &other) {
    // Frees the file held until now, dropping any close error; a self-move would lose its own file
    // here.
    Discard();
    handle_ = std::exchange(other.handle_, InvalidHandle);
    owned_ = other.owned_;
    name_ = std::move(other.name_);
#ifdef _WIN32
    console_ = other.console_;
#endif
  }
  return *this;
}

NativeFile::~NativeFile() { Discard(); }

bool NativeFile::WriteAll(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t count = Write(bytes);
    // Without this a zero count would loop for ever; bytes taken earlier stay written.
    if (count == 0) return false;
    bytes = bytes.subspan(count);
  }
  return true;
}

void NativeFile::Commit() {
  if (!IsOpen()) return;
  try {
    Sync();
  } catch (...) {
    // Leaves the object closed, so a second Commit returns without another Sync.
    Discard();
    throw;
  }
  // Unlike Discard, this reports a failed close.
  Close();
}

}  // namespace welinor
