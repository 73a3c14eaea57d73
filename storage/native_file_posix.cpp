#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/io_error.h"
#include "storage/native_file.h"
#include "storage/posix_io.h"
#include "storage/replacement_file.h"

namespace welinor {

namespace {

int OpenOrThrow(const std::string& path, int flags) {
  const int fd = OpenAt(AT_FDCWD, path, flags, 0666);
  if (fd < 0) ThrowLookupErrno(path);
  return fd;
}

}  // namespace

std::string SystemErrorText(int code) {
  const char* text = std::strerror(code);
  std::string words = text != nullptr ? text : "";
  if (words.rfind("Unknown error", 0) == 0) return {};
  while (!words.empty() && (words.back() == '.' || words.back() == ' ')) words.pop_back();
  return words;
}

bool IsBrokenPipe(const FileFailure& failure) {
  const auto* error = dynamic_cast<const IoError*>(&failure);
  return error != nullptr && error->Code() == EPIPE;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

NameLookup LookUpName(const std::string& path) {
  struct stat info {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0) return {};
  return {true, static_cast<std::uint64_t>(info.st_size), NotAFile(info.st_mode)};
}

std::string FullName(const std::string& name) {
  std::string whole = name;
  if (!name.starts_with('/')) {
    std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
    // Without a current folder the system takes the name as it is too.
    if (current == nullptr) return name;
    whole = std::string(current.get()) + "/" + name;
  }
  std::string full;
  std::size_t start = 0;
  std::string_view last;
  while (start <= whole.size()) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    last = std::string_view(whole).substr(start, end - start);
    if (!last.empty() && last != ".") {
      full += '/';
      full += last;
    }
    start = end + 1;
  }
  // A name that ends in a separator, or in ".", names a folder, and must go on doing so.
  if (full.empty() || last.empty() || last == ".") full += '/';
  return full;
}

std::string ResolvedFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr),
                                                       &std::free);
  return resolved != nullptr ? std::string(resolved.get()) : folder;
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
  const auto take = [&](int fd, NativeFile stream) {
    // Closed, but still named: it fails as the closed stream it is.
    if (closed[fd]) stream.Close();
    return stream;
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
  if (path.find('\0') != std::string::npos) ThrowCode(EINVAL, path);
  struct stat before {};
  const bool seen = ::stat(path.c_str(), &before) == 0;
  if (seen && IsStream(before.st_mode)) FailNotOpened(path, before.st_mode);
  // Without waiting, should a pipe take the name meanwhile: it is refused below.
  NativeFile file(OpenOrThrow(path, O_RDWR | O_NONBLOCK), path);
  struct stat after {};
  if (::fstat(file.handle_, &after) != 0) ThrowErrno(path);
  if (IsStream(after.st_mode)) FailNotOpened(path, after.st_mode);
  if (seen && (after.st_dev != before.st_dev || after.st_ino != before.st_ino))
    throw ReplacementRefused(ChangedMeanwhile, path);
  const int flags = ::fcntl(file.handle_, F_GETFL);
  if (flags < 0 || ::fcntl(file.handle_, F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowErrno(path);
  return file;
}

NativeFile NativeFile::CreateReadWrite(const std::string& path) {
  return NativeFile(OpenOrThrow(path, O_RDWR | O_CREAT | O_TRUNC), path);
}

NativeFile NativeFile::OpenReadOnly(const std::string& path) {
  return NativeFile(OpenOrThrow(path, O_RDONLY), path);
}

NativeFile NativeFile::StandardInput() { return NativeFile(STDIN_FILENO, "standard input", false); }

NativeFile NativeFile::StandardOutput() {
  return NativeFile(STDOUT_FILENO, "standard output", false);
}

NativeFile NativeFile::StandardError() {
  return NativeFile(STDERR_FILENO, "standard error", false);
}

// A terminal gives every program started in it its streams; there is nothing to borrow.
std::optional<NativeFile> NativeFile::ParentConsole() { return std::nullopt; }

std::size_t NativeFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  const ssize_t count = Retrying(
      [&] { return ::pread(handle_, buffer.data(), buffer.size(), static_cast<off_t>(offset)); });
  if (count < 0) ThrowErrno(name_);
  return static_cast<std::size_t>(count);
}

std::size_t NativeFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const ssize_t count = Retrying(
      [&] { return ::pwrite(handle_, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
  if (count < 0) ThrowErrno(name_);
  return static_cast<std::size_t>(count);
}

std::size_t NativeFile::Read(std::span<std::uint8_t> buffer) {
  const ssize_t count = Retrying([&] { return ::read(handle_, buffer.data(), buffer.size()); });
  if (count < 0) ThrowErrno(name_);
  return static_cast<std::size_t>(count);
}

std::size_t NativeFile::Write(std::span<const std::uint8_t> bytes) {
  const ssize_t count = Retrying([&] { return ::write(handle_, bytes.data(), bytes.size()); });
  if (count < 0) ThrowErrno(name_);
  return static_cast<std::size_t>(count);
}

std::uint64_t NativeFile::Position() const {
  const off_t position = ::lseek(handle_, 0, SEEK_CUR);
  if (position < 0) ThrowErrno(name_);
  return static_cast<std::uint64_t>(position);
}

void NativeFile::SetPosition(std::uint64_t position) {
  if (::lseek(handle_, static_cast<off_t>(position), SEEK_SET) < 0) ThrowErrno(name_);
}

void NativeFile::Skip(std::uint64_t count) {
  if (::lseek(handle_, static_cast<off_t>(count), SEEK_CUR) < 0) ThrowErrno(name_);
}

void NativeFile::SetSize(std::uint64_t size) {
  if (Retrying([&] { return ::ftruncate(handle_, static_cast<off_t>(size)); }) != 0)
    ThrowErrno(name_);
}

std::uint64_t NativeFile::Size() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) ThrowErrno(name_);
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
  ThrowCode(error, name_);
}

void NativeFile::StartWriteOut() {
  // Pages already on their way are passed over, so the whole file can be named each time.
  ::sync_file_range(handle_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void NativeFile::DropCachedPages() { ::posix_fadvise(handle_, 0, 0, POSIX_FADV_DONTNEED); }

FileIdentity NativeFile::Identity() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) ThrowErrno(name_);
  return IdentityOf(info);
}

FileStamp NativeFile::Stamp() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) ThrowErrno(name_);
  return StampOf(info);
}

bool NativeFile::LockWhole() {
  // A lock of the open file, not of the process, so that another open of the file
  // in this process counts as another program, as it does on Windows.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (Retrying([&] { return ::fcntl(handle_, F_OFD_SETLK, &whole); }) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  // No locks on this file system (ENOLCK, EINVAL, EOPNOTSUPP), or not on this file.
  return true;
}

bool NativeFile::IsTerminal() const { return ::isatty(handle_) == 1; }

bool NativeFile::IsRegularFile() const {
  struct stat info {};
  return ::fstat(handle_, &info) == 0 && S_ISREG(info.st_mode);
}

// Only advice: a system that ignores it reads the file all the same.
void NativeFile::AdviseReadingInOrder() { ::posix_fadvise(handle_, 0, 0, POSIX_FADV_SEQUENTIAL); }

void NativeFile::Close() {
  if (!IsOpen()) return;
  const int fd = std::exchange(handle_, InvalidHandle);
  // The descriptor is gone even when close reports an error, so never retry it.
  if (owned_ && ::close(fd) != 0 && errno != EINTR) ThrowErrno(name_);
}

}  // namespace welinor
