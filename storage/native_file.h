#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace welinor {

// What tells one state of a file from another: the file itself (on POSIX its device
// and inode, on Windows its volume and file index), its size and its last write.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own unit
  bool operator==(const FileIdentity&) const = default;
};

// An identity with the file's last change of any kind, of its contents or of its
// status (mode, owner, links, name): st_ctim on POSIX, ChangeTime on Windows. Unlike
// the last write, ordinary programs cannot put it back.
struct FileStamp {
  FileIdentity identity;
  std::int64_t changed = 0;  // in the system's own unit
  bool operator==(const FileStamp&) const = default;
};

// The operating system's file, or one of the process's standard streams: the one
// place where both programs meet the platform. Failures throw IoError with the
// platform's own error code mapped onto the element file's codes, naming the file
// by its name (see Name). Paths are UTF-8.
class NativeFile {
 public:
  NativeFile() = default;
  NativeFile(NativeFile&& other) noexcept;
  NativeFile& operator=(NativeFile&& other) noexcept;
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;
  ~NativeFile();

  // Read and write access, shared with other programs, never created. A pipe, a
  // socket or a folder is refused before it is opened, as opening a pipe would
  // already disturb the programs at its ends; the file opened must then be the one
  // looked at (see LookUpName).
  static NativeFile OpenReadWrite(const std::string& path);
  // Read and write access, created or truncated to length zero.
  static NativeFile CreateReadWrite(const std::string& path);
  // Read access only, never created; for a file read from its start to its end.
  static NativeFile OpenReadOnly(const std::string& path);
  // The process's own streams, left open when the object goes, named "standard
  // input", "standard output" and "standard error".
  static NativeFile StandardInput();
  static NativeFile StandardOutput();
  static NativeFile StandardError();
  // For a windowed program started from a console: that console's output, named
  // "console", where the system has one to lend (Windows), else nothing.
  static std::optional<NativeFile> ParentConsole();

  // One read at `offset`; returns how many bytes came (fewer at the end of the file).
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer);
  // One write at `offset`; returns how many bytes the system took.
  std::size_t WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // One read where the last one ended; 0 only at the end.
  std::size_t Read(std::span<std::uint8_t> buffer);
  // One write where the last one ended; returns how many bytes the system took.
  // On Windows a console takes the UTF-8 as characters, whatever its code page.
  std::size_t Write(std::span<const std::uint8_t> bytes);
  // Every byte, in as many writes as the system needs; false where it takes none,
  // as a full disk or a stream that takes no more does.
  bool WriteAll(std::span<const std::uint8_t> bytes);
  // Where the next Read or Write goes, and moving it there.
  std::uint64_t Position() const;
  void SetPosition(std::uint64_t position);
  // Moves on by `count` bytes without writing them; they read as zeros, and where
  // the file system can, take no room on disk.
  void Skip(std::uint64_t count);
  // Makes the file end at `size`, the bytes after the written ones reading as zeros.
  void SetSize(std::uint64_t size);
  // The file's size now; other programs may change it at any time.
  std::uint64_t Size() const;
  // The file's identity now, with its size and last write.
  FileIdentity Identity() const;
  // The same with the last change.
  FileStamp Stamp() const;
  // Takes a lock on the whole file for writing, released when the file is closed;
  // false, taking nothing, while another program holds a lock on any part of it.
  // Where the file system has no locks, there is nothing to take or honour: true.
  bool LockWhole();
  // Forces what was written out to the storage device. A file that is no storage
  // (a character device such as the null device) has nothing to force.
  void Sync();
  // Starts writing out what was written so far without waiting for it, so that a
  // Sync later has less left to wait for. Only advice; Windows does it on its own.
  void StartWriteOut();
  // Tells the system the file's cached pages are no longer wanted. Only advice.
  void DropCachedPages();
  bool IsTerminal() const;
  // Whether this is a regular file on a disk, which ReadAt reads at any offset and
  // whose reads never wait for a writer; false for a pipe, a terminal or a device.
  bool IsRegularFile() const;
  // Tells the system the file is to be read once from here to the end, so that it
  // may read far ahead. Only advice; Windows takes it when a file is opened read-only.
  void AdviseReadingInOrder();
  // Sync, then release the file.
  void Commit();
  // Releases the file, reporting a failure to do so.
  void Close();

  // A closed file, also one of the standard streams the process was started
  // without, fails every use as a closed descriptor does.
  bool IsOpen() const noexcept { return handle_ != InvalidHandle; }
  // The path the file was opened with, or the name of the stream; what its failures
  // name. It stays when the file is closed.
  const std::string& Name() const noexcept { return name_; }

 private:
  friend class ReplacementFile;
#ifdef _WIN32
  using Handle = void*;
  static inline const Handle InvalidHandle = reinterpret_cast<void*>(-1);
#else
  using Handle = int;
  static constexpr Handle InvalidHandle = -1;
#endif
  NativeFile(Handle handle, std::string name, bool owned = true)
      : handle_(handle), owned_(owned), name_(std::move(name)) {}
  // Releases the handle, reporting nothing.
  void Discard() noexcept;

  Handle handle_ = InvalidHandle;
  bool owned_ = true;
  std::string name_;
#ifdef _WIN32
  // Asked once, where a console may be: a named file is never one (device names are
  // refused), and under wine each question is a request to its server.
  bool console_ = false;
#endif
};

// The three standard streams. On POSIX one the process was started without is
// first taken by a placeholder, so that no file opened later gets its number, and
// comes back closed; a name that leads to the placeholder (/dev/stdin,
// /proc/self/fd/0) is refused as the closed stream is, with EBADF.
struct StandardStreams {
  NativeFile input;
  NativeFile output;
  NativeFile errors;
};
// Call before any file is opened.
StandardStreams TakeStandardStreams();

// The program's arguments as UTF-8. Windows hands main() the arguments in the ANSI
// code page, which cannot hold every file name; the wide command line, split by the
// C runtime as argv was, can.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
#ifdef _WIN32
// The wide command line split as CommandLineToArgvW splits it, which is how Qt makes
// a windowed program's argv; empty when it cannot.
std::vector<std::string> Utf8CommandLine();
#endif

// What a name leads to, looked at without opening it (links followed).
struct NameLookup {
  bool found = false;  // false: no such file, or no way to it
  std::uint64_t size = 0;
  // For what is found but is no regular file: what it is, as a refusal says it
  // ("a named pipe, not a file"); empty for a regular file.
  std::string notAFile;
};
NameLookup LookUpName(const std::string& path);

// `name` made absolute as the system takes it: on POSIX the current folder put in
// front, "." parts and doubled separators dropped, and ".." kept, since only the
// system can tell where ".." after a symbolic link leads; on Windows, which takes
// ".." by its spelling itself, the system's full path.
std::string FullName(const std::string& name);

// The folder that holds what `path` names, with the links and ".." of its way
// followed as the system follows them; the folder as spelled where it cannot be.
std::string ResolvedFolderOf(const std::string& path);

}  // namespace welinor
