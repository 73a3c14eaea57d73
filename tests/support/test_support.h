#pragma once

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
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace welinor::test {

using Bytes = std::vector<std::uint8_t>;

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

// The device that takes no bytes: writes to it fail as on a full disk. Wine shows
// the Linux root as drive Z:. Opening it may fail (Windows has none).
inline std::string FullDevicePath() {
#ifdef _WIN32
  return "Z:\\dev\\full";
#else
  return "/dev/full";
#endif
}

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

#endif  // _WIN32

}  // namespace welinor::test
