#include "cli/file_stream.h"

#include <utility>

#include "storage/io_error.h"

namespace welinor::cli {

FileStream::FileStream(NativeFile file)
    : Owner{std::make_unique<NativeFile>(std::move(file))}, NativeStream(*owned) {}

FileStream FileStream::Borrowing(NativeFile& file) { return FileStream(&file); }

FileStream FileStream::OpenForReading(const std::string& path) {
  return FileStream(NativeFile::OpenReadOnly(path));
}

void FileStream::Write(std::span<const std::uint8_t> bytes) {
  if (!File().WriteAll(bytes)) FailDiskFull();
}

void FileStream::Sync() { File().Sync(); }

bool FileStream::IsTerminal() const { return File().IsTerminal(); }

void FileStream::Close() { File().Close(); }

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
