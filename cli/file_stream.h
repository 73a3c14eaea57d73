#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/streams.h"
#include "storage/native_file.h"
#include "storage/native_stream.h"
#include "storage/replacement_file.h"

namespace welinor::cli {

namespace file_stream {
// Where a FileStream's own file lives, made before the stream over it.
struct Owner {
  std::unique_ptr<NativeFile> owned;
};
}  // namespace file_stream

// The storage layer's file as the commands' byte streams, owning it or not.
// Failures are the storage layer's, which name the file as it was opened. Paths are
// UTF-8.
class FileStream : private file_stream::Owner, public NativeStream, public ByteSink {
 public:
  explicit FileStream(NativeFile file);
  // A file owned elsewhere, which must outlive this one.
  static FileStream Borrowing(NativeFile& file);
  // Read access only, never created.
  static FileStream OpenForReading(const std::string& path);

  // Writes everything, in as many calls as the system needs.
  void Write(std::span<const std::uint8_t> bytes) override;
  void Sync();
  bool IsTerminal() const;
  // See NativeFile.
  FileStamp Stamp() const { return File().Stamp(); }
  // Releases the file, reporting a failure to do so.
  void Close();
  bool IsOpen() const noexcept { return File().IsOpen(); }

 private:
  explicit FileStream(NativeFile* file) : NativeStream(*file) {}
};

// The storage layer's ReplacementFile as byte streams. While another program holds
// a lock on the target, Commit waits a few seconds for its turn.
class Replacement {
 public:
  using Target = ReplacementFile::Target;
  static constexpr std::chrono::seconds TurnWait{5};

  // `note` is told which files named like a new file of a replacement were left
  // beside the target, and why; and once the wait for another program's lock has
  // lasted a second, what the run is waiting for.
  explicit Replacement(const std::string& target, Target kind = Target::MayBeNew,
                       std::function<void(std::string_view)> note = {});

  // The target as it was opened, for reading; not open when the target is new.
  FileStream& Current() { return current_; }
  // The new file.
  FileStream& File() { return file_; }
  // See ReplacementFile::TakeTurn.
  void TakeTurn() { replacement_->TakeTurn(); }
  // The target's identity as it was opened.
  FileIdentity Identity() const { return replacement_->Current().Identity(); }
  void Commit();

 private:
  std::string target_;
  std::unique_ptr<ReplacementFile> replacement_;
  FileStream current_;
  FileStream file_;
};

}  // namespace welinor::cli
