#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "cli/streams.h"

namespace welinor::cli {

// A file of the operating system, or one of the standard streams, read and written
// in order. Every failure throws Failure naming the file, with the editor's message
// for the element file's error code. Paths are UTF-8.
class SystemFile : public ByteSource, public ByteSink {
 public:
  // Read access only, never created.
  static SystemFile OpenForReading(const std::string& path);
  // Read and write access, never created: the way the editor opens a file to save
  // into, so whatever the editor could not save into is refused here too.
  static SystemFile OpenForUpdate(const std::string& path);
  // The process's own streams, left open when the object goes.
  static SystemFile StandardInput();
  static SystemFile StandardOutput();
  static SystemFile StandardError();
  // A standard stream the process was started without: every use fails as a use of
  // a closed descriptor does.
  static SystemFile ClosedStream(std::string name);

  SystemFile(SystemFile&& other) noexcept;
  SystemFile& operator=(SystemFile&& other) noexcept;
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;
  ~SystemFile() override;

  std::size_t Read(std::span<std::uint8_t> buffer) override;
#ifndef _WIN32
  // Reads from `offset` on, leaving the position alone, until `buffer` is full or
  // the file ends; returns how much came. Safe from several threads at once.
  std::size_t ReadAt(std::span<std::uint8_t> buffer, std::uint64_t offset) const;
#endif
  // Writes everything, in as many calls as the system needs.
  void Write(std::span<const std::uint8_t> bytes) override;
  // One write; returns how many bytes the system took.
  std::size_t WriteOnce(std::span<const std::uint8_t> bytes);
  // Moves on by `count` bytes without writing them; they read as zeros, and where
  // the file system can, take no room on disk.
  void Skip(std::uint64_t count);
  // Makes the file end at `size`, the bytes after the written ones reading as zeros.
  void SetSize(std::uint64_t size);
  // Forces what was written out to the storage device.
  void Sync();
  // Starts writing out to the storage device what was written so far, without
  // waiting for it, so that a Sync later has less left to wait for. Only advice.
  void StartWriteOut();
  bool IsTerminal() const;
  // For a regular file, tells the system it is to be read once from here to the end
  // and returns true; false for a pipe, a terminal or a device, where a read may wait.
  bool ReadOnceInOrder();
  // Releases the file, reporting a failure to do so.
  void Close();

  const std::string& Name() const override { return name_; }
  bool IsOpen() const noexcept { return handle_ != InvalidHandle; }

 private:
  friend class ReplacementFile;
#ifdef _WIN32
  using Handle = void*;
  static inline Handle const InvalidHandle = reinterpret_cast<void*>(-1);
#else
  using Handle = int;
  static constexpr Handle InvalidHandle = -1;
#endif
  SystemFile() = default;
  SystemFile(Handle handle, bool owned, std::string name)
      : handle_(handle), owned_(owned), name_(std::move(name)) {}
  [[noreturn]] void Fail() const;

  Handle handle_ = InvalidHandle;
  bool owned_ = true;
  std::string name_;
};

// The three standard streams. On POSIX one the process was started without is
// first taken by the null device, so that no file opened later gets its number, and
// stays closed to the commands.
struct StandardStreams {
  SystemFile input;
  SystemFile output;
  SystemFile errors;
};
StandardStreams TakeStandardStreams();

// A new file that takes the place of `target` only when Commit succeeds. It is
// written under a temporary name in the target's folder, forced to disk and then
// renamed over the target, so that the target is at every moment either the old
// file or the whole new one. Dropped before Commit, the temporary file is removed
// and the target is as it was. A target that exists must be one the editor could
// save into; it keeps its permissions (on Windows its attributes) and, where the
// system allows, its owner. On POSIX a symbolic link is followed by the system when
// the target is opened, so its checks on links apply; the file opened is the one
// replaced, and the link stays. Commit gives up, leaving the target alone, when
// another program has replaced, changed or made the target since it was opened.
class ReplacementFile {
 public:
  enum class Target { MayBeNew, MustExist };

  explicit ReplacementFile(const std::string& target, Target kind = Target::MayBeNew);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // The target as it was opened, for reading; not open when the target is new.
  SystemFile& Current() { return current_; }
  // The new file.
  SystemFile& File() { return file_; }
  void Commit();

  // What tells one state of a file from another.
  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's own unit
    bool operator==(const Identity&) const = default;
  };

 private:
  [[noreturn]] void FailChanged() const;
  void Discard() noexcept;

  std::string target_;     // as the user named it, for messages
  std::string replaced_;   // the name replaced: in folder_ on POSIX, a whole path on Windows
  std::string temporary_;  // the same for the new file; empty once committed
  bool existed_ = false;
  Identity identity_;
  SystemFile folder_;  // POSIX: the folder of the replaced file
  SystemFile current_;
  SystemFile file_;
};

}  // namespace welinor::cli
