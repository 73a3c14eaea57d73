/*
 * Puts the stream interface of the commands on top of NativeFile. A SystemFile reaches its
 * NativeFile through file_, whether it owns that file or borrows it, and mostly passes calls
 * straight on; Write and ReadAt add loops that carry on after partial transfers. Replacement wraps
 * a ReplacementFile, lends out its old and new file as borrowed SystemFiles, and waits for its
 * turn on the target before construction ends.
 */
#include "cli/system_file.h"

#include <utility>

#include "storage/io_error.h"

namespace welinor::cli {

// The file lives on the heap, so its address, kept in file_, stays the same when owned_ is moved.
// owned_ has to be initialised before file_, which is read from it.
SystemFile::SystemFile(NativeFile file)
    : owned_(std::make_unique<NativeFile>(std::move(file))), file_(owned_.get()) {}

// The caller's file must outlive the result, which works through its address.
SystemFile SystemFile::Borrowing(NativeFile& file) { return SystemFile(&file); }

SystemFile SystemFile::OpenForReading(const std::string& path) {
  return SystemFile(NativeFile::OpenReadOnly(path));
}

std::size_t SystemFile::Read(std::span<std::uint8_t> buffer) { return file_->Read(buffer); }

std::size_t SystemFile::WriteOnce(std::span<const std::uint8_t> bytes) {
  return file_->Write(bytes);
}

void SystemFile::FailDiskFull() const {
  throw IoError(IoErrorDiskFull, IoErrorMessage(IoErrorDiskFull), Name());
}

void SystemFile::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t count = WriteOnce(bytes);
    // A write that takes nothing while bytes remain would repeat forever, so it counts as a full
    // disk.
    if (count == 0) FailDiskFull();
    bytes = bytes.subspan(count);
  }
}

void SystemFile::Skip(std::uint64_t count) { file_->Skip(count); }

void SystemFile::SetSize(std::uint64_t size) { file_->SetSize(size); }

void SystemFile::Sync() { file_->Sync(); }

bool SystemFile::IsTerminal() const { return file_->IsTerminal(); }

void SystemFile::StartWriteOut() { file_->StartWriteOut(); }

// A short count means the file ended. With 8 bytes wanted at offset 100 and 5 delivered, the next
// read asks for 3 at 105.
std::size_t SystemFile::ReadAt(std::span<std::uint8_t> buffer, std::uint64_t offset) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::size_t count = file_->ReadAt(offset + filled, buffer.subspan(filled));
    if (count == 0) break;
    filled += count;
  }
  return filled;
}

// The pointer is to this very object, so it is good only while the object stays where it is;
// callers must be ready for null.
RandomAccessSource* SystemFile::RandomAccess() { return file_->ReadOnceInOrder() ? this : nullptr; }

std::uint64_t SystemFile::Position() const { return file_->Position(); }

void SystemFile::SetPosition(std::uint64_t position) { file_->SetPosition(position); }

void SystemFile::Close() { file_->Close(); }

Replacement::Replacement(const std::string& target, Target kind,
                         std::function<void(std::string_view)> note)
    : target_(target),
      replacement_(std::make_unique<ReplacementFile>(target, kind)),
      current_(SystemFile::Borrowing(replacement_->Current())),
      file_(SystemFile::Borrowing(replacement_->File())) {
  // Without a note function the wait is silent.
  replacement_->WaitForTurn(TurnWait, [this, note = std::move(note)] {
    if (note)
      note(target_ + ": another program holds a lock on it; waiting up to " +
           std::to_string(TurnWait.count()) + " seconds for it to let go");
  });
}

void Replacement::Commit() { replacement_->Commit(); }

}  // namespace welinor::cli
