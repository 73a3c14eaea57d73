#include "cli/file_stream.h"

#include <utility>

#include "storage/io_error.h"

namespace welinor::cli {

FileStream::FileStream(NativeFile file)
    : owned_(std::make_unique<NativeFile>(std::move(file))), file_(owned_.get()) {}

FileStream FileStream::Borrowing(NativeFile& file) { return FileStream(&file); }

FileStream FileStream::OpenForReading(const std::string& path) {
  return FileStream(NativeFile::OpenReadOnly(path));
}

std::size_t FileStream::Read(std::span<std::uint8_t> buffer) { return file_->Read(buffer); }

std::size_t FileStream::WriteOnce(std::span<const std::uint8_t> bytes) {
  return file_->Write(bytes);
}

void FileStream::FailDiskFull() const { throw IoError(IoErrorKind::DiskFull, Name()); }

void FileStream::Write(std::span<const std::uint8_t> bytes) {
  if (!file_->WriteAll(bytes)) FailDiskFull();
}

void FileStream::Skip(std::uint64_t count) { file_->Skip(count); }

void FileStream::SetSize(std::uint64_t size) { file_->SetSize(size); }

void FileStream::Sync() { file_->Sync(); }

bool FileStream::IsTerminal() const { return file_->IsTerminal(); }

void FileStream::StartWriteOut() { file_->StartWriteOut(); }

std::size_t FileStream::ReadAt(std::span<std::uint8_t> buffer, std::uint64_t offset) const {
  return ReadFull(buffer, [&](std::span<std::uint8_t> rest, std::size_t filled) {
    return file_->ReadAt(offset + filled, rest);
  });
}

RandomAccessSource* FileStream::RandomAccess() {
  if (!file_->IsRegularFile()) return nullptr;
  file_->AdviseReadingInOrder();
  return this;
}

std::uint64_t FileStream::Position() const { return file_->Position(); }

void FileStream::SetPosition(std::uint64_t position) { file_->SetPosition(position); }

void FileStream::Close() { file_->Close(); }

Replacement::Replacement(const std::string& target, Target kind,
                         std::function<void(std::string_view)> note)
    : target_(target),
      replacement_(std::make_unique<ReplacementFile>(target, kind)),
      current_(FileStream::Borrowing(replacement_->Current())),
      file_(FileStream::Borrowing(replacement_->File())) {
  if (note)
    for (const std::string& left : replacement_->LeftBeside()) note(target_ + ": " + left);
  replacement_->WaitForTurn(TurnWait, [this, note = std::move(note)] {
    if (note)
      note(target_ + ": another program holds a lock on it; waiting up to " +
           std::to_string(TurnWait.count()) + " seconds for it to let go");
  });
}

void Replacement::Commit() { replacement_->Commit(); }

}  // namespace welinor::cli
