#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "streams.h"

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

  SystemFile(SystemFile&& other) noexcept;
  SystemFile& operator=(SystemFile&& other) noexcept;
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;
  ~SystemFile() override;

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  // Writes everything, in as many calls as the system needs.
  void Write(std::span<const std::uint8_t> bytes) override;
  // One write; returns how many bytes the system took.
  std::size_t WriteOnce(std::span<const std::uint8_t> bytes);
  // Forces what was written out to the storage device.
  void Sync();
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

// A new file that takes the place of `target` only when Commit succeeds. It is
// written under a temporary name in the target's folder, forced to disk and then
// renamed over the target, so that the target is at every moment either the old
// file or the whole new one. Dropped before Commit, the temporary file is removed
// and the target is as it was. A target that exists must be one the editor could
// save into; it keeps its permissions (on Windows its attributes) and, where the
// system allows, its owner. On POSIX a symbolic link is followed: the file it names
// is replaced and the link stays.
class ReplacementFile {
 public:
  enum class Target { MayBeNew, MustExist };

  explicit ReplacementFile(const std::string& target, Target kind = Target::MayBeNew);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  SystemFile& File() { return file_; }
  void Commit();

 private:
  std::string target_;     // as the user named it, for messages
  std::string replaced_;   // the file that is replaced, links followed
  std::string temporary_;  // empty once committed
  SystemFile file_;
};

}  // namespace welinor::cli
