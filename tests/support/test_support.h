#pragma once

#include "tests/support/test_only.h"

// Small helpers shared by the test suites: a scratch folder that cleans up after
// itself, whole-file reads and writes for checking what landed on disk, the full
// device, and per platform the means to see files left open; on POSIX also a
// forked child for faults that must not touch the test process itself.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/loop.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#endif

#include <algorithm>

#include "storage/element.h"
#include "storage/key_cipher.h"

namespace welinor::test {

using Bytes = std::vector<std::uint8_t>;

// The stored bytes of an element file holding `lines` under `key`.
inline std::string StoredFile(const std::vector<std::string>& lines, std::int32_t key) {
  std::string bytes;
  for (const auto& line : lines) {
    const TElement stored = EncodeElement(TextToElement(line), key);
    bytes.append(reinterpret_cast<const char*>(stored.data()), stored.size());
  }
  return bytes;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // mkdtemp is POSIX. The process id keeps test processes run side by side apart;
    // a name left by an earlier process with the same id is passed over.
    static unsigned counter = 0;
    const std::string prefix = "welinor-test-" + std::to_string(::GetCurrentProcessId()) + "-";
    for (;;) {
      path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(counter++));
      std::error_code error;
      if (std::filesystem::create_directory(path_, error)) break;
      if (error && error != std::errc::file_exists)
        throw std::runtime_error("cannot create " + path_.string() + ": " + error.message());
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "welinor-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // Tests leave read-only files and locked folders behind; Windows deletes neither,
    // and an unprivileged user cannot empty a locked folder.
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::recursive_directory_iterator it(path_, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
      if (it->is_symlink(ignored)) continue;  // never change what a link points at
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }

  const std::filesystem::path& Path() const { return path_; }
  // Full path of `name` inside the folder, as the editor gets it from a dialog.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The whole file in one read; byte by byte it would take much of a debug test run.
inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Bytes bytes(static_cast<std::size_t>(std::filesystem::file_size(path)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A path as UTF-8 and back, on every system: on Windows std::filesystem's own
// strings are in the ANSI code page, which cannot hold every name.
inline std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The names in a folder, sorted: shows a file left behind.
inline std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The device that takes no bytes: writes to it fail as on a full disk. Wine shows
// the Linux root as drive Z:. Opening it may fail (Windows has none).
inline std::string FullDevicePath() {
#ifdef _WIN32
  return "Z:\\dev\\full";
#else
  return "/dev/full";
#endif
}

// A lock on bytes [offset, offset + length) of `path`, held as another program
// would hold it while alive: on Windows through a handle of its own (LockFileEx),
// on POSIX through an open of its own (an open file description's record lock,
// which conflicts with lockf and fcntl locks as with those of other opens).
class RangeLock {
 public:
  RangeLock(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length) {
#ifdef _WIN32
    handle_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    held_ = handle_ != INVALID_HANDLE_VALUE &&
            ::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                         static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at);
#else
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &range) == 0;
#endif
  }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;
  ~RangeLock() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  bool Held() const { return held_; }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

#ifdef _WIN32

// Whether some handle still holds `path`: an opener that shares nothing gets in
// only when no other handle is open. Handles cannot be counted under wine.
inline bool FileHeldOpen(const std::filesystem::path& path) {
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_SHARING_VIOLATION) return true;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  throw std::runtime_error("cannot look at " + path.string() + ": error " + std::to_string(error));
}

#else

// How many files made without a name in `folder`, and not yet given one, the
// process `pid` holds open ("self": this one). Linux shows each in /proc as
// "FOLDER/#INODE (deleted)".
inline int UnnamedFilesHeld(const std::string& folder, const std::string& pid = "self") {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd", error)) {
    const std::string link = std::filesystem::read_symlink(entry.path(), error).string();
    const std::string deleted = " (deleted)";
    if (!error && link.rfind(folder + "/#", 0) == 0 && link.size() > deleted.size() &&
        link.compare(link.size() - deleted.size(), deleted.size(), deleted) == 0)
      ++count;
  }
  return count;
}

// Installs `program` after a check that the calls are this machine's own, with the
// call's number loaded, for good in this process and its children. Ends the process
// with 124 where the system refuses the filter.
inline void InstallSystemCallFilter(std::vector<sock_filter> program) {
#if defined(__x86_64__)
  constexpr std::uint32_t Arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t Arch = AUDIT_ARCH_AARCH64;
#else
  ::_exit(123);
#endif
  program.insert(program.begin(),
                 {
                     BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
                     BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Arch, 1, 0),
                     BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                     BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                 });
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
    ::_exit(124);
}

// Makes the system refuse files without a name, as some file systems do (none
// that this machine can mount does), so that the new file gets a name.
inline void RefuseFilesWithoutAName() {
  InstallSystemCallFilter({
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  });
}

// Makes each system call of `rules`, by number, end as its action says
// (SECCOMP_RET_ERRNO | code, or SECCOMP_RET_KILL_PROCESS): a file system without
// some feature, or a process killed at one exact step.
inline void FilterSystemCalls(const std::vector<std::pair<long, std::uint32_t> >& rules) {
  std::vector<sock_filter> program;
  for (const auto& [call, action] : rules) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  InstallSystemCallFilter(std::move(program));
}

// The calls on extended attributes, for FilterSystemCalls: a file system that keeps none.
inline std::vector<std::pair<long, std::uint32_t> > NoExtendedAttributes() {
  std::vector<std::pair<long, std::uint32_t> > rules;
  for (const long call : {__NR_setxattr, __NR_lsetxattr, __NR_fsetxattr, __NR_getxattr,
                          __NR_lgetxattr, __NR_fgetxattr, __NR_listxattr, __NR_llistxattr,
                          __NR_flistxattr, __NR_removexattr, __NR_lremovexattr, __NR_fremovexattr})
    rules.emplace_back(call, SECCOMP_RET_ERRNO | EOPNOTSUPP);
  return rules;
}

// The unprivileged account's ids. As root, file modes do not stop us, so a check
// that a mode is honoured has to run as this user.
inline constexpr uid_t NobodyUid = 65534;
inline constexpr gid_t NobodyGid = 65534;

// Gives up root for good. Returns false when the process cannot change its ids.
inline bool DropToNobody() {
  if (::geteuid() != 0) return true;  // already unprivileged: modes apply as they are
  return ::setgroups(0, nullptr) == 0 && ::setgid(NobodyGid) == 0 && ::setuid(NobodyUid) == 0 &&
         ::geteuid() == NobodyUid;
}

// Runs `body` in a forked child and returns the text it produced, so that limits,
// signal settings and lost privileges stay in the child. A child that throws or
// dies says so in the text instead.
inline std::string RunInChild(const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(pipe_ends[0]);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& error) {
      result = std::string("child threw: ") + error.what();
    } catch (...) {
      result = "child threw";
    }
    const char* data = result.data();
    std::size_t left = result.size();
    while (left > 0) {
      const ssize_t written = ::write(pipe_ends[1], data, left);
      if (written <= 0) ::_exit(2);
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    // _exit: the child must not run the parent's exit handlers or flush its streams.
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string result;
  char buffer[256];
  for (;;) {
    const ssize_t count = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    result.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return "child exited with " + std::to_string(WEXITSTATUS(status));
  return result;
}

// Descriptors open in this process now, for checking that nothing is left open.
inline std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// A file system mounted for one test on a folder of its own, unmounted with the
// object. Mounting needs root; where it is refused, Reason() says why.
class Mount {
 public:
  Mount(const std::string& source, const std::filesystem::path& at, const std::string& type,
        const std::string& options) {
    std::filesystem::create_directories(at);
    if (::mount(source.c_str(), at.c_str(), type.c_str(), 0, options.c_str()) == 0)
      at_ = at;
    else
      reason_ = "cannot mount " + type + " (" + std::strerror(errno) + ")";
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount() {
    if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }

  bool Mounted() const { return !at_.empty(); }
  const std::string& Reason() const { return reason_; }

 private:
  std::filesystem::path at_;
  std::string reason_;
};

// Fills the file system that holds `folder` until it takes no byte more.
inline void FillUp(const std::filesystem::path& folder) {
  const int fd =
      ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot make the filler in " + folder.string());
  const std::vector<char> block(1 << 16, 'f');
  for (std::size_t size = block.size(); size > 0; size /= 2)
    while (::write(fd, block.data(), size) > 0) {
    }
  ::close(fd);
}

// A block device whose blocks are kept in `backing`, a file: on a file system that
// is full, the device takes writes into memory and fails when they go to storage.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& backing) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int file = ::open(backing.c_str(), O_RDWR | O_CLOEXEC);
    if (control < 0 || file < 0)
      reason_ = std::string("no loop devices (") + std::strerror(errno) + ")";
    // Another program may take the free device first.
    for (int attempt = 0; reason_.empty() && attempt < 20; ++attempt) {
      const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
      const std::string path = "/dev/loop" + std::to_string(number);
      const int device = number < 0 ? -1 : ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (device < 0) {
        reason_ = "cannot open a free loop device (" + std::string(std::strerror(errno)) + ")";
        break;
      }
      loop_config config{};
      config.fd = static_cast<__u32>(file);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
        fd_ = device;
        path_ = path;
        break;
      }
      const int error = errno;
      ::close(device);
      if (error != EBUSY)
        reason_ = std::string("cannot set up a loop device (") + std::strerror(error) + ")";
    }
    if (fd_ < 0 && reason_.empty()) reason_ = "every loop device was busy";
    if (file >= 0) ::close(file);
    if (control >= 0) ::close(control);
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  // The device lets go of its file once nothing holds it any more.
  ~LoopDevice() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Ready() const { return fd_ >= 0; }
  const std::string& Reason() const { return reason_; }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string reason_;
};

#endif  // _WIN32

}  // namespace welinor::test
