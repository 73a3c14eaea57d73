#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace welinor {

// The operating system's file, owned: the one place where the element file meets
// the platform. Failures throw IoError with the platform's own error code mapped
// onto the element file's codes. Paths are UTF-8.
class NativeFile {
 public:
  NativeFile() = default;
  NativeFile(NativeFile&& other) noexcept;
  NativeFile& operator=(NativeFile&& other) noexcept;
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;
  ~NativeFile();

  // Read and write access, shared with other programs, never created.
  static NativeFile OpenReadWrite(const std::string& path);
  // Read and write access, created or truncated to length zero.
  static NativeFile CreateReadWrite(const std::string& path);
  // A new file that takes the place of `target` only when Commit succeeds. It is
  // written under a temporary name in the target's folder, so the target is at
  // every moment either the old file or the whole new one; closed or dropped
  // before Commit, the temporary file is removed. An existing target must be one
  // that OpenReadWrite could open; the new file gets its permissions. A target
  // that is not a regular file (a device, a pipe) cannot be replaced without
  // ceasing to be what it is, so it is opened and written in place.
  static NativeFile CreateReplacement(const std::string& target);

  // One read at `offset`; returns how many bytes came (fewer at the end of the file).
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer);
  // One write at `offset`; returns how many bytes the system took.
  std::size_t WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // The file's size now; other programs may change it at any time.
  std::uint64_t Size() const;
  // Forces what was written out to the storage device. A file that is no storage
  // (a character device such as the null device) has nothing to force.
  void Sync();
  // Sync, then release the file; a replacement then takes its target's place.
  void Commit();
  // Releases the file; a replacement not yet committed is removed.
  void Close();

  bool IsOpen() const noexcept { return handle_ != InvalidHandle; }

 private:
#ifdef _WIN32
  using Handle = void*;
  static inline const Handle InvalidHandle = reinterpret_cast<void*>(-1);
#else
  using Handle = int;
  static constexpr Handle InvalidHandle = -1;
#endif
  explicit NativeFile(Handle handle) : handle_(handle) {}
  // Releases the handle and removes a replacement not yet committed, reporting nothing.
  void Discard() noexcept;

  Handle handle_ = InvalidHandle;
  std::string temporary_;  // a replacement's own name until it takes its place
  std::string replaced_;   // the file it replaces, or will be made as
  bool replacesExisting_ = false;
};

#ifndef _WIN32
// The element file's code for `error`, the errno of a failed call on `path`; for
// code beside this class that works on the platform's files directly.
int IoErrorCodeForErrno(int error, const std::string& path = {});
#endif

}  // namespace welinor
