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
#include "storage/replacement_file.h"

namespace welinor::cli {

// The storage layer's file as the commands' byte streams. Failures are the storage
// layer's, which name the file as it was opened. Paths are UTF-8.
class FileStream : public ByteSource,
                   public ByteSink,
                   public RandomAccessSource,
                   public ElementSink {
 public:
  explicit FileStream(NativeFile file);
  // A file owned elsewhere, which must outlive this one.
  static FileStream Borrowing(NativeFile& file);
  // Read access only, never created.
  static FileStream OpenForReading(const std::string& path);

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  // This file, when it is a regular one; the system is told it is to be read once.
  RandomAccessSource* RandomAccess() override;
  // Safe from several threads at once. On Windows it moves the position of reading
  // in order, so SetPosition puts that right after the last of them.
  std::size_t ReadAt(std::span<std::uint8_t> buffer, std::uint64_t offset) const override;
  std::uint64_t Position() const override;
  void SetPosition(std::uint64_t position) override;
  // Writes everything, in as many calls as the system needs.
  void Write(std::span<const std::uint8_t> bytes) override;
  // One write; returns how many bytes the system took.
  std::size_t WriteOnce(std::span<const std::uint8_t> bytes) override;
  // See NativeFile.
  void Skip(std::uint64_t count) override;
  void SetSize(std::uint64_t size) override;
  void Sync();
  // See NativeFile.
  void StartWriteOut() override;
  [[noreturn]] void FailDiskFull() const override;
  bool IsTerminal() const;
  // Releases the file, reporting a failure to do so.
  void Close();

  const std::string& Name() const override { return file_->Name(); }
  bool IsOpen() const noexcept { return file_->IsOpen(); }

 private:
  explicit FileStream(NativeFile* file) : file_(file) {}

  std::unique_ptr<NativeFile> owned_;  // where the file moves stays put
  NativeFile* file_;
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
  void Commit();

 private:
  std::string target_;
  std::unique_ptr<ReplacementFile> replacement_;
  FileStream current_;
  FileStream file_;
};

}  // namespace welinor::cli
