#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "element_file.h"
#include "failure.h"
#include "native_file.h"
#include "system_file.h"

namespace welinor::cli {

namespace {

[[noreturn]] void FailWithErrno(const std::string& name, const std::string& path) {
  throw FileFailure(name, IoErrorCodeForErrno(errno, path));
}

int OpenFile(const std::string& path, int flags) {
  // The system would see the name only up to the zero and open another file.
  if (path.find('\0') != std::string::npos) throw FileFailure(path, EINVAL);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailWithErrno(path, path);
  return fd;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a link names, links followed all the way.
std::string FollowLinks(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  if (!real) FailWithErrno(path, path);
  return real.get();
}

// Durability of the rename: the folder's entry must reach the disk too. Not every
// file system can sync a folder, and the replacement is done by now either way.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

SystemFile SystemFile::OpenForReading(const std::string& path) {
  return SystemFile(OpenFile(path, O_RDONLY), true, path);
}

SystemFile SystemFile::OpenForUpdate(const std::string& path) {
  return SystemFile(OpenFile(path, O_RDWR), true, path);
}

SystemFile SystemFile::StandardInput() { return SystemFile(STDIN_FILENO, false, "standard input"); }

SystemFile SystemFile::StandardOutput() {
  return SystemFile(STDOUT_FILENO, false, "standard output");
}

SystemFile SystemFile::StandardError() {
  return SystemFile(STDERR_FILENO, false, "standard error");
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

void SystemFile::Sync() {
  if (::fsync(handle_) != 0) Fail();
}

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

ReplacementFile::ReplacementFile(const std::string& target, Target kind)
    : target_(target), replaced_(target) {
  if (target.find('\0') != std::string::npos) throw FileFailure(target, EINVAL);
  std::optional<struct stat> existing;
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      replaced_ = FollowLinks(target);
      if (::stat(replaced_.c_str(), &info) != 0) FailWithErrno(target_, replaced_);
    }
    // A device, a pipe or a folder put in the place of a regular file would stop
    // being what it was; as root even /dev/null would.
    if (!S_ISREG(info.st_mode))
      throw Failure(target_ + ": not a regular file, so it cannot be replaced");
    // Refused exactly where the editor's Save would be refused.
    SystemFile::OpenForUpdate(replaced_).Close();
    existing = info;
  } else if (errno != ENOENT || kind == Target::MustExist) {
    FailWithErrno(target_, target_);
  }

  const std::string folder = FolderOf(replaced_);
  const auto slash = replaced_.find_last_of('/');
  const std::string base = slash == std::string::npos ? replaced_ : replaced_.substr(slash + 1);
  std::string pattern = (folder == "/" ? "/" : folder + "/") + "." + base + ".XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) FailWithErrno(target_, replaced_);
  temporary_ = pattern;
  file_ = SystemFile(fd, true, target_);

  try {
    mode_t mode;
    if (existing) {
      // Owner before mode: a change of owner may clear the set-id bits. Only root may
      // give a file away, so a refusal is normal and leaves the file ours.
      [[maybe_unused]] const bool ownerKept = ::fchown(fd, existing->st_uid, existing->st_gid) == 0;
      mode = existing->st_mode & 07777;
    } else {
      // mkostemp makes the file private; a new element file gets what Create gives.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) FailWithErrno(target_, replaced_);
  } catch (...) {
    file_ = SystemFile();
    ::unlink(temporary_.c_str());
    throw;
  }
}

ReplacementFile::~ReplacementFile() {
  if (temporary_.empty()) return;
  file_ = SystemFile();
  ::unlink(temporary_.c_str());
}

void ReplacementFile::Commit() {
  file_.Sync();
  file_.Close();
  if (::rename(temporary_.c_str(), replaced_.c_str()) != 0) FailWithErrno(target_, replaced_);
  temporary_.clear();
  SyncFolder(FolderOf(replaced_));
}

}  // namespace welinor::cli
