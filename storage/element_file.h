#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "storage/element.h"
#include "storage/io_error.h"
#include "storage/native_file.h"
#include "storage/replacement_file.h"

namespace welinor {

// An open element file: a flat array of stored elements with a current position.
// The file is shared with other programs (no locks). The handle is released when
// the object goes away, so a command that stops on an error leaves nothing open.
class ElementFile {
 public:
  // Opens an existing file for reading and writing at element 0; never creates or shortens it.
  static ElementFile OpenExisting(const std::string& path);
  // Creates the file, or empties an existing one, and opens it at element 0.
  static ElementFile Create(const std::string& path);
  // A new, empty file at element 0 that takes the place of `path` only on Commit:
  // until then an existing file there stays as it was, and a failure or a Close
  // leaves no new file behind (see ReplacementFile). A target that is no regular
  // file (a device, a pipe) would cease to be what it is if a file were renamed
  // over it, so it is written in place, as OpenExisting would. Windows refuses
  // every device and pipe here and in the other opens, by name before opening.
  // Commit does not wait while another program holds a lock on the target: it
  // refuses at once.
  static ElementFile CreateReplacing(const std::string& path);

  // Moves to element `index`; positions past the end are allowed.
  void Seek(std::uint64_t index);
  // Reads the element at the position and moves on by one.
  TElement Read();
  // Reads as many whole elements from the position on as `elements` holds and the
  // file has, moves on past them and returns how many: fewer only at the end.
  std::size_t ReadElements(std::span<std::uint8_t> elements);
  // Writes the element at the position and moves on by one; writing at the end extends the file.
  void Write(const TElement& element);
  // True when the position is at or past the last whole element.
  bool AtEnd() const;
  // Number of whole elements in the file now: size div ElementSize.
  std::uint64_t ElementCount() const;
  // Forces what was written to the storage device and releases the file; a file
  // from CreateReplacing then takes its place. Reports any failure to do so.
  void Commit();
  // Releases the file, reporting a failure to do so; a file from CreateReplacing
  // not yet committed is removed.
  void Close();

  bool IsOpen() const noexcept { return File().IsOpen(); }
  bool IsRegularFile() const { return File().IsRegularFile(); }
  // The open file's identity now (see FileIdentity); for one from CreateReplacing, the
  // new file's, which it keeps once it has taken the place of the old one.
  FileIdentity Identity() const { return File().Identity(); }
  // The same with the file's last change (see FileStamp).
  FileStamp Stamp() const { return File().Stamp(); }
  // After Commit of a file from CreateReplacing: the new file as it is in its place.
  FileStamp Placed() const { return replacement_ ? replacement_->Placed() : FileStamp{}; }
  // See NativeFile::LockWhole.
  bool LockWhole() { return File().LockWhole(); }

 private:
  explicit ElementFile(NativeFile file) : file_(std::move(file)) {}
  explicit ElementFile(std::unique_ptr<ReplacementFile> replacement)
      : replacement_(std::move(replacement)) {}
  NativeFile& File() noexcept { return replacement_ ? replacement_->File() : file_; }
  const NativeFile& File() const noexcept { return replacement_ ? replacement_->File() : file_; }

  NativeFile file_;
  std::unique_ptr<ReplacementFile> replacement_;  // from CreateReplacing
  std::uint64_t position_ = 0;                    // a byte offset, always a multiple of ElementSize
};

}  // namespace welinor
