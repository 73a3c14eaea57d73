#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "element_file.h"
#include "native_file.h"

namespace welinor {

namespace {

bool FolderOf(const std::string& path, std::string& folder) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  folder = slash == 0 ? "/" : path.substr(0, slash);
  return true;
}

// ENOENT means either a missing file or a missing folder on the way to it;
// the two get different codes, so look at the folder.
int CodeForErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT: {
      std::string folder;
      struct stat info {};
      if (FolderOf(path, folder) && (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
        return IoErrorInvalidFilename;
      return IoErrorFileNotFound;
    }
    case ENOTDIR:
      return IoErrorInvalidFilename;
    case EMFILE:
    case ENFILE:
      return IoErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
      return IoErrorAccessDenied;
    default:
      return error;
  }
}

[[noreturn]] void ThrowErrno(const std::string& path = {}) {
  throw IoError(CodeForErrno(errno, path));
}

int OpenWithFlags(const std::string& path, int flags) {
  // The system would see the name only up to the zero and open another file.
  if (path.find('\0') != std::string::npos) throw IoError(EINVAL);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_RDWR | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno(path);
  return fd;
}

}  // namespace

int IoErrorCodeForErrno(int error, const std::string& path) { return CodeForErrno(error, path); }

NativeFile::NativeFile(NativeFile&& other) noexcept
    : handle_(std::exchange(other.handle_, InvalidHandle)) {}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) ::close(handle_);
    handle_ = std::exchange(other.handle_, InvalidHandle);
  }
  return *this;
}

NativeFile::~NativeFile() {
  if (IsOpen()) ::close(handle_);
}

NativeFile NativeFile::OpenReadWrite(const std::string& path) {
  return NativeFile(OpenWithFlags(path, 0));
}

NativeFile NativeFile::CreateReadWrite(const std::string& path) {
  return NativeFile(OpenWithFlags(path, O_CREAT | O_TRUNC));
}

std::size_t NativeFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  ssize_t count;
  do {
    count = ::pread(handle_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
  } while (count < 0 && errno == EINTR);
  if (count < 0) ThrowErrno();
  return static_cast<std::size_t>(count);
}

std::size_t NativeFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  ssize_t count;
  do {
    count = ::pwrite(handle_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  } while (count < 0 && errno == EINTR);
  if (count < 0) ThrowErrno();
  return static_cast<std::size_t>(count);
}

std::uint64_t NativeFile::Size() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) ThrowErrno();
  return static_cast<std::uint64_t>(info.st_size);
}

void NativeFile::Close() {
  if (!IsOpen()) return;
  const int fd = std::exchange(handle_, InvalidHandle);
  // The descriptor is gone even when close reports an error, so never retry it.
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno();
}

}  // namespace welinor
