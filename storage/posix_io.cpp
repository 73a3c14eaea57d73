// What the POSIX halves of the file layer share: failures as IoError, calls made
// again when a signal cuts them short, and files opened beside a folder's descriptor.

#include "storage/posix_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "storage/io_error.h"

namespace welinor {

namespace {

// ENOENT means either a missing file or a missing folder on the way to it;
// the two are told apart, so look at the folder.
IoErrorKind KindForErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT: {
      struct stat info {};
      if (!path.empty() && path.find('/') != std::string::npos &&
          (::stat(FolderOf(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
        return IoErrorKind::InvalidFilename;
      return IoErrorKind::FileNotFound;
    }
    case ENOTDIR:
      return IoErrorKind::InvalidFilename;
    case EMFILE:
    case ENFILE:
      return IoErrorKind::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
      return IoErrorKind::AccessDenied;
    default:
      return IoErrorKind::System;
  }
}

// A descriptor the system handed out in place of a closed standard stream would be
// read or written as that stream by whatever uses it; move it out of their way.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

// The file put in the place of each standard stream the process was started
// without, as (device, inode); set once, before any file is opened.
std::optional<std::pair<dev_t, ino_t>> Placeholders[3];
bool AnyPlaceholder = false;

// A name that leads to a closed standard stream's placeholder opens what the stream
// is: closed.
int RefusingClosedStreams(int fd) {
  if (fd < 0 || !AnyPlaceholder) return fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fd;
  for (const auto& placeholder : Placeholders) {
    if (placeholder && placeholder->first == info.st_dev && placeholder->second == info.st_ino) {
      ::close(fd);
      errno = EBADF;
      return -1;
    }
  }
  return fd;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A code passed through as the system gave it is shown as the system's code, also
// where it equals one of the element file's own (EIO would read "File access denied").
// The failure names `name`; `lookedFor`, where given, is the path the file was looked
// for under, which tells a missing file from a missing folder.
[[noreturn]] void ThrowCode(int error, const std::string& name, const std::string& lookedFor) {
  throw IoError(KindForErrno(error, lookedFor), std::error_code(error, std::generic_category()),
                name);
}

// A call on the open file `name` failed.
[[noreturn]] void ThrowErrno(const std::string& name) { ThrowCode(errno, name); }

// Looking for the file at `path` failed.
[[noreturn]] void ThrowLookupErrno(const std::string& path) { ThrowCode(errno, path, path); }

// A sealed memory file of its own reads as empty and takes no writes, as the null
// device does, but no other file is the same file: a name that reaches it
// (/dev/stdin, /proc/self/fd/0, /dev/fd/0) can be told from /dev/null itself.
int OpenPlaceholder(int fd) {
  const int memory = ::memfd_create("closed standard stream", MFD_ALLOW_SEALING);
  if (memory >= 0) {
    ::fcntl(memory, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK);
    struct stat info {};
    if (memory == fd && ::fstat(memory, &info) == 0) {
      Placeholders[fd] = std::pair(info.st_dev, info.st_ino);
      AnyPlaceholder = true;
    }
    return memory;
  }
  // No memory files here: the stream stays taken, and its other names reach the
  // null device, which cannot be told from /dev/null.
  return ::open("/dev/null", O_RDWR | O_NOCTTY);
}

// Sets errno and returns -1 on failure.
int OpenAt(int folder, const std::string& path, int flags, mode_t mode) {
  // The system would see the name only up to the zero and open another file.
  if (path.find('\0') != std::string::npos) ThrowCode(EINVAL, path);
  return RefusingClosedStreams(AboveStandardStreams(Retrying(
      [&] { return ::openat(folder, path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode); })));
}

// What a name that leads to no regular file is refused as; empty for a regular file.
std::string NotAFile(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISFIFO(mode)) return "a named pipe, not a file";
  if (S_ISSOCK(mode)) return "a socket, not a file";
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
  return "not a regular file";
}

// A pipe or a socket: opening it reaches the programs at its other end.
bool IsStream(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode); }

[[noreturn]] void FailNotOpened(const std::string& path, mode_t mode, const char* why) {
  throw ReplacementRefused(NotAFile(mode) + why, path);
}

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

FileStamp StampOf(const struct stat& info) {
  return {IdentityOf(info),
          static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

}  // namespace welinor
