#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "storage/io_error.h"
#include "storage/native_file.h"
#include "storage/replacement_name.h"

namespace welinor {

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ENOENT means either a missing file or a missing folder on the way to it;
// the two get different codes, so look at the folder.
int CodeForErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT: {
      struct stat info {};
      if (!path.empty() && path.find('/') != std::string::npos &&
          (::stat(FolderOf(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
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

// A call that a signal cut short is made again.
template <typename Call>
auto Retrying(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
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

// Sets errno and returns -1 on failure.
int OpenAt(int folder, const std::string& path, int flags, mode_t mode = 0) {
  // The system would see the name only up to the zero and open another file.
  if (path.find('\0') != std::string::npos) ThrowCode(EINVAL);
  return RefusingClosedStreams(AboveStandardStreams(Retrying(
      [&] { return ::openat(folder, path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode); })));
}

int OpenOrThrow(const std::string& path, int flags) {
  const int fd = OpenAt(AT_FDCWD, path, flags, 0666);
  if (fd < 0) ThrowErrno(path);
  return fd;
}

ReplacementFile::Identity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Where the open file `fd` lives, as the system found it when it followed the links.
std::string PathOfOpenFile(int fd, const std::string& given) {
  char buffer[PATH_MAX + 1];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer && buffer[0] == '/')
    return std::string(buffer, static_cast<std::size_t>(length));
  // Without /proc; the caller makes sure the name found holds the file opened.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(given.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : given;
}

}  // namespace

std::string SystemErrorText(int code) {
  const char* text = std::strerror(code);
  std::string words = text != nullptr ? text : "";
  if (words.rfind("Unknown error", 0) == 0) return {};
  while (!words.empty() && (words.back() == '.' || words.back() == ' ')) words.pop_back();
  return words;
}

bool IsBrokenPipe(const IoError& error) { return error.Code() == EPIPE; }

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

StandardStreams TakeStandardStreams() {
  bool closed[3] = {};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    closed[fd] = true;
    // The lowest free number is this one; should it be taken meanwhile, every file
    // opened later is moved above the streams anyway.
    const int placeholder = OpenPlaceholder(fd);
    if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
  }
  const auto take = [&](int fd, NativeFile open) {
    return closed[fd] ? NativeFile() : std::move(open);
  };
  return {take(STDIN_FILENO, NativeFile::StandardInput()),
          take(STDOUT_FILENO, NativeFile::StandardOutput()),
          take(STDERR_FILENO, NativeFile::StandardError())};
}

void NativeFile::Discard() noexcept {
  const int fd = std::exchange(handle_, InvalidHandle);
  if (fd != InvalidHandle && owned_) ::close(fd);
}

NativeFile NativeFile::OpenReadWrite(const std::string& path) {
  return NativeFile(OpenOrThrow(path, O_RDWR));
}

NativeFile NativeFile::CreateReadWrite(const std::string& path) {
  return NativeFile(OpenOrThrow(path, O_RDWR | O_CREAT | O_TRUNC));
}

NativeFile NativeFile::OpenReadOnly(const std::string& path) {
  return NativeFile(OpenOrThrow(path, O_RDONLY));
}

NativeFile NativeFile::StandardInput() { return NativeFile(STDIN_FILENO, false); }

NativeFile NativeFile::StandardOutput() { return NativeFile(STDOUT_FILENO, false); }

NativeFile NativeFile::StandardError() { return NativeFile(STDERR_FILENO, false); }

std::size_t NativeFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  const ssize_t count = Retrying(
      [&] { return ::pread(handle_, buffer.data(), buffer.size(), static_cast<off_t>(offset)); });
  if (count < 0) ThrowErrno();
  return static_cast<std::size_t>(count);
}

std::size_t NativeFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const ssize_t count = Retrying(
      [&] { return ::pwrite(handle_, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
  if (count < 0) ThrowErrno();
  return static_cast<std::size_t>(count);
}

std::size_t NativeFile::Read(std::span<std::uint8_t> buffer) {
  const ssize_t count = Retrying([&] { return ::read(handle_, buffer.data(), buffer.size()); });
  if (count < 0) ThrowErrno();
  return static_cast<std::size_t>(count);
}

std::size_t NativeFile::Write(std::span<const std::uint8_t> bytes) {
  const ssize_t count = Retrying([&] { return ::write(handle_, bytes.data(), bytes.size()); });
  if (count < 0) ThrowErrno();
  return static_cast<std::size_t>(count);
}

void NativeFile::Skip(std::uint64_t count) {
  if (::lseek(handle_, static_cast<off_t>(count), SEEK_CUR) < 0) ThrowErrno();
}

void NativeFile::SetSize(std::uint64_t size) {
  if (Retrying([&] { return ::ftruncate(handle_, static_cast<off_t>(size)); }) != 0) ThrowErrno();
}

std::uint64_t NativeFile::Size() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) ThrowErrno();
  return static_cast<std::uint64_t>(info.st_size);
}

void NativeFile::Sync() {
  if (Retrying([&] { return ::fdatasync(handle_); }) == 0) return;
  const int error = errno;
  struct stat info {};
  // Pipes and character devices refuse to be synchronised: they keep nothing to force.
  if (error == EINVAL && ::fstat(handle_, &info) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISBLK(info.st_mode))
    return;
  ThrowCode(error);
}

void NativeFile::StartWriteOut() {
  // Pages already on their way are passed over, so the whole file can be named each time.
  ::sync_file_range(handle_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void NativeFile::DropCachedPages() { ::posix_fadvise(handle_, 0, 0, POSIX_FADV_DONTNEED); }

FileIdentity NativeFile::Identity() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) ThrowErrno();
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool NativeFile::IsTerminal() const { return ::isatty(handle_) == 1; }

bool NativeFile::ReadOnceInOrder() {
  struct stat info {};
  if (::fstat(handle_, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Only advice: a system that ignores it reads the file all the same.
  ::posix_fadvise(handle_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

void NativeFile::Close() {
  if (!IsOpen()) return;
  const int fd = std::exchange(handle_, InvalidHandle);
  // The descriptor is gone even when close reports an error, so never retry it.
  if (owned_ && ::close(fd) != 0 && errno != EINTR) ThrowErrno();
}

ReplacementFile::ReplacementFile(const std::string& target, Target kind, Other other)
    : target_(target) {
  if (target.find('\0') != std::string::npos) ThrowCode(EINVAL);
  struct stat info {};
  std::string located = target;  // the replaced file's path
  if (::stat(target.c_str(), &info) == 0) {
    // A device, a pipe or a folder put in the place of a regular file would stop
    // being what it was; as root even /dev/null would.
    if (!S_ISREG(info.st_mode) && other == Other::Refuse) FailNotRegular();
    // Opened as OpenReadWrite opens a file, so refused where it would be. The
    // system follows a link here, and refuses one that is not to be trusted.
    const int fd = OpenAt(AT_FDCWD, target, O_RDWR | (other == Other::Refuse ? O_NONBLOCK : 0));
    if (fd < 0) ThrowErrno(target);
    current_ = NativeFile(fd);
    if (::fstat(fd, &info) != 0) ThrowErrno(target);
    if (!S_ISREG(info.st_mode)) {
      WriteInPlace(other);
      return;
    }
    existed_ = true;
    identity_ = IdentityOf(info);
    located = PathOfOpenFile(fd, target);
  } else if (errno != ENOENT || kind == Target::MustExist) {
    ThrowErrno(target);
  } else if (::lstat(target.c_str(), &info) == 0) {
    // A link to nothing: making its file would put the new file who knows where.
    ThrowCode(ENOENT, target);
  }

  const int folder = OpenAt(AT_FDCWD, FolderOf(located), O_RDONLY | O_DIRECTORY);
  if (folder < 0) ThrowErrno(located);
  folder_ = NativeFile(folder);
  replaced_ = BaseOf(located);
  // The name found must hold the very file opened, or renaming over it would
  // replace another.
  struct stat found {};
  if (existed_ &&
      (::fstatat(folder_.handle_, replaced_.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
       !(IdentityOf(found) == identity_)))
    FailChanged();

  const long nameMax = ::fpathconf(folder_.handle_, _PC_NAME_MAX);
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const std::string name =
        ReplacementName(replaced_, static_cast<std::uint32_t>(random()),
                        static_cast<std::size_t>(nameMax > 0 ? nameMax : NAME_MAX), NameUnit::Byte);
    const int fd = OpenAt(folder_.handle_, name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      temporary_ = name;
      file_ = NativeFile(fd);
      break;
    }
    if (errno != EEXIST || attempt == 100) ThrowErrno(located);
  }

  try {
    mode_t mode;
    if (existed_) {
      // Owner before mode: a change of owner may clear the set-id bits. Only root may
      // give a file away, so a refusal is normal and leaves the file ours.
      [[maybe_unused]] const bool ownerKept =
          ::fchown(file_.handle_, info.st_uid, info.st_gid) == 0;
      mode = info.st_mode & 07777;
    } else {
      // The temporary file is private; a new file gets what CreateReadWrite gives.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(file_.handle_, mode) != 0) ThrowErrno(located);
  } catch (...) {
    Discard();
    throw;
  }
}

void ReplacementFile::RemoveTemporary() noexcept {
  ::unlinkat(folder_.handle_, temporary_.c_str(), 0);
}

void ReplacementFile::PutInPlace() {
  struct stat found {};
  if (existed_) {
    // Two replacements of one file take turns here, so the second sees the first
    // one's file; other programs do not lock, and are caught by the check alone.
    Retrying([&] { return ::flock(current_.handle_, LOCK_EX); });
    if (::fstatat(folder_.handle_, replaced_.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(IdentityOf(found) == identity_))
      FailChanged();
    if (::renameat(folder_.handle_, temporary_.c_str(), folder_.handle_, replaced_.c_str()) != 0)
      ThrowErrno(target_);
  } else if (::renameat2(folder_.handle_, temporary_.c_str(), folder_.handle_, replaced_.c_str(),
                         RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) FailChanged();
    if (errno != EINVAL && errno != ENOSYS) ThrowErrno(target_);
    // A file system that cannot refuse to replace: look first.
    if (::fstatat(folder_.handle_, replaced_.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0)
      FailChanged();
    if (::renameat(folder_.handle_, temporary_.c_str(), folder_.handle_, replaced_.c_str()) != 0)
      ThrowErrno(target_);
  }
  // Durability of the rename: the folder's entry must reach the disk too. Not every
  // file system can sync a folder, and the replacement is done by now either way.
  ::fsync(folder_.handle_);
}

}  // namespace welinor
