#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "storage/io_error.h"
#include "storage/native_file.h"
#include "storage/replacement_name.h"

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

// A code passed through as the system gave it is shown as the system's code, also
// where it equals one of the element file's own (EIO would read "File access denied").
[[noreturn]] void ThrowCode(int error, const std::string& path = {}) {
  const int code = CodeForErrno(error, path);
  if (code == error && error != ENOENT) throw IoError(code, "I/O error " + std::to_string(code));
  throw IoError(code);
}

[[noreturn]] void ThrowErrno(const std::string& path = {}) { ThrowCode(errno, path); }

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

// The file a link names, links followed all the way.
std::string FollowLinks(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  if (!real) ThrowErrno(path);
  return real.get();
}

// The rename is lasting only once the folder's entry is on disk too. Not every
// file system can sync a folder, and the new file is in place either way.
void SyncFolderOf(const std::string& path) {
  std::string folder;
  const bool inFolder = FolderOf(path, folder);
  const int fd = ::open(inFolder ? folder.c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int IoErrorCodeForErrno(int error, const std::string& path) { return CodeForErrno(error, path); }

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
  if (IsOpen()) ::close(std::exchange(handle_, InvalidHandle));
  if (!temporary_.empty()) ::unlink(std::exchange(temporary_, {}).c_str());
}

NativeFile NativeFile::OpenReadWrite(const std::string& path) {
  return NativeFile(OpenWithFlags(path, 0));
}

NativeFile NativeFile::CreateReadWrite(const std::string& path) {
  return NativeFile(OpenWithFlags(path, O_CREAT | O_TRUNC));
}

NativeFile NativeFile::CreateReplacement(const std::string& target) {
  if (target.find('\0') != std::string::npos) throw IoError(EINVAL);
  // Opened as OpenReadWrite opens it, so that the kernel follows any link with its
  // own checks and refuses exactly what a Save into the file would be refused.
  int fd;
  do {
    fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const int openError = errno;
  struct stat existing {};
  const bool exists = fd >= 0;
  std::string replaced = target;
  if (exists) {
    const bool known = ::fstat(fd, &existing) == 0;
    const int error = errno;
    if (known && !S_ISREG(existing.st_mode)) return NativeFile(fd);
    ::close(fd);
    if (!known) ThrowCode(error, target);
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // The link stays; the file it names is the one replaced, and it must be the
      // very file just opened.
      replaced = FollowLinks(target);
      struct stat named {};
      if (::lstat(replaced.c_str(), &named) != 0) ThrowErrno(replaced);
      if (named.st_dev != existing.st_dev || named.st_ino != existing.st_ino) throw IoError(ESTALE);
    }
  } else if (openError != ENOENT) {
    ThrowCode(openError, target);
  } else if (struct stat link{}; ::lstat(target.c_str(), &link) == 0) {
    // A link to nowhere: a new file would either take the link's place or appear
    // wherever it points.
    throw IoError(IoErrorFileNotFound);
  }

  std::string folder;
  const bool inFolder = FolderOf(replaced, folder);
  const std::string base = inFolder ? replaced.substr(replaced.find_last_of('/') + 1) : replaced;
  const std::string prefix = !inFolder ? "" : folder == "/" ? "/" : folder + "/";
  std::random_device random;
  std::string temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = prefix + ReplacementName(base, random(), NAME_MAX, NameUnit::Byte);
    fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EEXIST || attempt == 100) ThrowErrno(temporary);
  }
  NativeFile file(fd);
  file.temporary_ = temporary;
  file.replaced_ = replaced;
  file.replacesExisting_ = exists;
  if (file.replacesExisting_) {
    // Owner before mode, as a change of owner clears the set-id bits. Only root may
    // give a file away; for anyone else the new file stays theirs.
    [[maybe_unused]] const bool ownerKept = ::fchown(fd, existing.st_uid, existing.st_gid) == 0;
    if (::fchmod(fd, existing.st_mode & 07777) != 0) ThrowErrno();
  }
  return file;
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

void NativeFile::Sync() {
  int result;
  do {
    result = ::fdatasync(handle_);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return;
  const int error = errno;
  struct stat info {};
  // Pipes and character devices refuse to be synchronised: they keep nothing to force.
  if (error == EINVAL && ::fstat(handle_, &info) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISBLK(info.st_mode))
    return;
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
    const int fd = std::exchange(handle_, InvalidHandle);
    if (::close(fd) != 0 && errno != EINTR) ThrowErrno();
    if (::rename(temporary_.c_str(), replaced_.c_str()) != 0) ThrowErrno(replaced_);
  } catch (...) {
    Discard();
    throw;
  }
  temporary_.clear();
  SyncFolderOf(replaced_);
}

void NativeFile::Close() {
  if (!temporary_.empty()) {
    Discard();
    return;
  }
  if (!IsOpen()) return;
  const int fd = std::exchange(handle_, InvalidHandle);
  // The descriptor is gone even when close reports an error, so never retry it.
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno();
}

}  // namespace welinor
