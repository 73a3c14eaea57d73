#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/failure.h"
#include "cli/system_file.h"
#include "storage/element_file.h"
#include "storage/native_file.h"
#include "storage/replacement_name.h"

namespace welinor::cli {

namespace {

[[noreturn]] void FailWithErrno(const std::string& name, const std::string& path) {
  throw FileFailure(name, IoErrorCodeForErrno(errno, path));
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

int OpenFile(const std::string& path, int flags, mode_t mode = 0, int folder = AT_FDCWD) {
  // The system would see the name only up to the zero and open another file.
  if (path.find('\0') != std::string::npos) throw FileFailure(path, EINVAL);
  int fd;
  do {
    fd = ::openat(folder, path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return AboveStandardStreams(fd);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

StandardStreams TakeStandardStreams() {
  bool closed[3] = {};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    closed[fd] = true;
    // The lowest free number is this one; should it be taken meanwhile, every file
    // opened later is moved above the streams anyway.
    const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (null >= 0 && null != fd) ::close(null);
  }
  const auto take = [&](int fd, SystemFile open, const char* name) {
    return closed[fd] ? SystemFile::ClosedStream(name) : std::move(open);
  };
  return {take(STDIN_FILENO, SystemFile::StandardInput(), "standard input"),
          take(STDOUT_FILENO, SystemFile::StandardOutput(), "standard output"),
          take(STDERR_FILENO, SystemFile::StandardError(), "standard error")};
}

SystemFile SystemFile::OpenForReading(const std::string& path) {
  const int fd = OpenFile(path, O_RDONLY);
  if (fd < 0) FailWithErrno(path, path);
  return SystemFile(fd, true, path);
}

SystemFile SystemFile::OpenForUpdate(const std::string& path) {
  const int fd = OpenFile(path, O_RDWR);
  if (fd < 0) FailWithErrno(path, path);
  return SystemFile(fd, true, path);
}

SystemFile SystemFile::StandardInput() { return SystemFile(STDIN_FILENO, false, "standard input"); }

SystemFile SystemFile::StandardOutput() {
  return SystemFile(STDOUT_FILENO, false, "standard output");
}

SystemFile SystemFile::StandardError() {
  return SystemFile(STDERR_FILENO, false, "standard error");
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
    if (IsOpen() && owned_) ::close(handle_);
    handle_ = std::exchange(other.handle_, InvalidHandle);
    owned_ = other.owned_;
    name_ = std::move(other.name_);
  }
  return *this;
}

SystemFile::~SystemFile() {
  if (IsOpen() && owned_) ::close(handle_);
}

void SystemFile::Fail() const { FailWithErrno(name_, {}); }

std::size_t SystemFile::Read(std::span<std::uint8_t> buffer) {
  ssize_t count;
  do {
    count = ::read(handle_, buffer.data(), buffer.size());
  } while (count < 0 && errno == EINTR);
  if (count < 0) Fail();
  return static_cast<std::size_t>(count);
}

std::size_t SystemFile::ReadAt(std::span<std::uint8_t> buffer, std::uint64_t offset) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t count = ::pread(handle_, buffer.data() + filled, buffer.size() - filled,
                                  static_cast<off_t>(offset + filled));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Fail();
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  return filled;
}

std::size_t SystemFile::WriteOnce(std::span<const std::uint8_t> bytes) {
  ssize_t count;
  do {
    count = ::write(handle_, bytes.data(), bytes.size());
  } while (count < 0 && errno == EINTR);
  if (count < 0) Fail();
  return static_cast<std::size_t>(count);
}

void SystemFile::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t count = WriteOnce(bytes);
    if (count == 0) throw FileFailure(name_, IoErrorDiskFull);
    bytes = bytes.subspan(count);
  }
}

void SystemFile::Skip(std::uint64_t count) {
  if (::lseek(handle_, static_cast<off_t>(count), SEEK_CUR) < 0) Fail();
}

void SystemFile::SetSize(std::uint64_t size) {
  int result;
  do {
    result = ::ftruncate(handle_, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0) Fail();
}

void SystemFile::Sync() {
  if (::fsync(handle_) != 0) Fail();
}

void SystemFile::StartWriteOut() {
  // The disk then writes while the rest is still being made. Pages already on their
  // way are passed over, so the whole file can be named every time.
  ::sync_file_range(handle_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool SystemFile::IsTerminal() const { return ::isatty(handle_) == 1; }

bool SystemFile::ReadOnceInOrder() {
  struct stat info {};
  if (::fstat(handle_, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Only advice: a system that ignores it reads the file all the same.
  ::posix_fadvise(handle_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

void SystemFile::Close() {
  if (!IsOpen()) return;
  const int fd = std::exchange(handle_, InvalidHandle);
  // The descriptor is gone even when close reports an error, so never retry it.
  if (owned_ && ::close(fd) != 0 && errno != EINTR) Fail();
}

ReplacementFile::ReplacementFile(const std::string& target, Target kind) : target_(target) {
  if (target.find('\0') != std::string::npos) throw FileFailure(target, EINVAL);
  struct stat info {};
  std::string located = target;  // the replaced file's path
  if (::stat(target.c_str(), &info) == 0) {
    // A device, a pipe or a folder put in the place of a regular file would stop
    // being what it was; as root even /dev/null would.
    if (!S_ISREG(info.st_mode))
      throw Failure(target_ + ": not a regular file, so it cannot be replaced");
    // Opened as the editor opens a file to save into, so refused where it would be.
    // The system follows a link here, and refuses one that is not to be trusted.
    const int fd = OpenFile(target, O_RDWR | O_NONBLOCK);
    if (fd < 0) FailWithErrno(target_, target_);
    current_ = SystemFile(fd, true, target_);
    if (::fstat(fd, &info) != 0) FailWithErrno(target_, target_);
    if (!S_ISREG(info.st_mode))
      throw Failure(target_ + ": not a regular file, so it cannot be replaced");
    existed_ = true;
    identity_ = IdentityOf(info);
    located = PathOfOpenFile(fd, target);
  } else if (errno != ENOENT || kind == Target::MustExist) {
    FailWithErrno(target_, target_);
  } else if (::lstat(target.c_str(), &info) == 0) {
    // A link to nothing: making its file would put the new file who knows where.
    errno = ENOENT;
    FailWithErrno(target_, target_);
  }

  const int folder = OpenFile(FolderOf(located), O_RDONLY | O_DIRECTORY);
  if (folder < 0) FailWithErrno(target_, located);
  folder_ = SystemFile(folder, true, FolderOf(located));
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
    const int fd = OpenFile(name, O_RDWR | O_CREAT | O_EXCL, 0600, folder_.handle_);
    if (fd >= 0) {
      temporary_ = name;
      file_ = SystemFile(fd, true, target_);
      break;
    }
    if (errno != EEXIST || attempt == 100) FailWithErrno(target_, located);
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
      // The temporary file is private; a new element file gets what Create gives.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(file_.handle_, mode) != 0) FailWithErrno(target_, located);
  } catch (...) {
    Discard();
    throw;
  }
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() noexcept {
  if (temporary_.empty()) return;
  file_ = SystemFile();
  ::unlinkat(folder_.handle_, temporary_.c_str(), 0);
  temporary_.clear();
}

void ReplacementFile::FailChanged() const {
  throw Failure(target_ +
                ": changed by another program meanwhile; left as that program made it, "
                "and nothing was written");
}

void ReplacementFile::Commit() {
  // The replaced file's pages are dropped from the cache while the disk takes the new
  // file: freeing them costs about as long as the sync waits, and once the new file
  // is renamed over it the old one is gone anyway. Only advice; the file is unchanged.
  std::thread dropper;
  if (existed_) {
    try {
      dropper =
          std::thread([fd = current_.handle_] { ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); });
    } catch (const std::system_error&) {
    }
  }
  const struct Joined {
    std::thread& thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  } joined{dropper};
  file_.Sync();
  file_.Close();
  struct stat found {};
  if (existed_) {
    // Two runs of this program on one file take turns here, so the second sees the
    // first one's file; other programs do not lock, and are caught by the check alone.
    while (::flock(current_.handle_, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (::fstatat(folder_.handle_, replaced_.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(IdentityOf(found) == identity_))
      FailChanged();
    if (::renameat(folder_.handle_, temporary_.c_str(), folder_.handle_, replaced_.c_str()) != 0)
      FailWithErrno(target_, target_);
  } else if (::renameat2(folder_.handle_, temporary_.c_str(), folder_.handle_, replaced_.c_str(),
                         RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) FailChanged();
    if (errno != EINVAL && errno != ENOSYS) FailWithErrno(target_, target_);
    // A file system that cannot refuse to replace: look first.
    if (::fstatat(folder_.handle_, replaced_.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0)
      FailChanged();
    if (::renameat(folder_.handle_, temporary_.c_str(), folder_.handle_, replaced_.c_str()) != 0)
      FailWithErrno(target_, target_);
  }
  temporary_.clear();
  // Durability of the rename: the folder's entry must reach the disk too. Not every
  // file system can sync a folder, and the replacement is done by now either way.
  ::fsync(folder_.handle_);
}

}  // namespace welinor::cli
