#include "cli/system_file.h"

#include <utility>

#include "cli/failure.h"
#include "storage/io_error.h"

namespace welinor::cli {

namespace {

// Runs `work` on the storage layer, naming `name` in what it throws.
template <typename Work>
auto Naming(const std::string& name, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const IoError& error) {
    if (IsBrokenPipe(error)) throw ReaderGone(FileFailure(name, error).what());
    throw FileFailure(name, error);
  } catch (const ReplacementRefused& error) {
    throw Failure(name + ": " + error.what());
  }
}

}  // namespace

SystemFile::SystemFile(NativeFile file, std::string name)
    : owned_(std::make_unique<NativeFile>(std::move(file))),
      file_(owned_.get()),
      name_(std::move(name)) {}

SystemFile SystemFile::Borrowing(NativeFile& file, std::string name) {
  return SystemFile(&file, std::move(name));
}

SystemFile SystemFile::OpenForReading(const std::string& path) {
  return SystemFile(Naming(path, [&] { return NativeFile::OpenReadOnly(path); }), path);
}

SystemFile SystemFile::OpenForUpdate(const std::string& path) {
  return SystemFile(Naming(path, [&] { return NativeFile::OpenReadWrite(path); }), path);
}

std::size_t SystemFile::Read(std::span<std::uint8_t> buffer) {
  return Naming(name_, [&] { return file_->Read(buffer); });
}

std::size_t SystemFile::WriteOnce(std::span<const std::uint8_t> bytes) {
  return Naming(name_, [&] { return file_->Write(bytes); });
}

void SystemFile::FailDiskFull() const { throw FileFailure(name_, IoErrorDiskFull); }

void SystemFile::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t count = WriteOnce(bytes);
    if (count == 0) throw FileFailure(name_, IoErrorDiskFull);
    bytes = bytes.subspan(count);
  }
}

void SystemFile::Skip(std::uint64_t count) {
  Naming(name_, [&] { file_->Skip(count); });
}

void SystemFile::SetSize(std::uint64_t size) {
  Naming(name_, [&] { file_->SetSize(size); });
}

void SystemFile::Sync() {
  Naming(name_, [&] { file_->Sync(); });
}

bool SystemFile::IsTerminal() const { return file_->IsTerminal(); }

void SystemFile::StartWriteOut() { file_->StartWriteOut(); }

std::size_t SystemFile::ReadAt(std::span<std::uint8_t> buffer, std::uint64_t offset) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::size_t count =
        Naming(name_, [&] { return file_->ReadAt(offset + filled, buffer.subspan(filled)); });
    if (count == 0) break;
    filled += count;
  }
  return filled;
}

RandomAccessSource* SystemFile::RandomAccess() { return file_->ReadOnceInOrder() ? this : nullptr; }

std::uint64_t SystemFile::Position() const {
  return Naming(name_, [&] { return file_->Position(); });
}

void SystemFile::SetPosition(std::uint64_t position) {
  Naming(name_, [&] { file_->SetPosition(position); });
}

void SystemFile::Close() {
  Naming(name_, [&] { file_->Close(); });
}

StandardStreams TakeStandardStreams() {
  welinor::StandardStreams streams = welinor::TakeStandardStreams();
  return {SystemFile(std::move(streams.input), "standard input"),
          SystemFile(std::move(streams.output), "standard output"),
          SystemFile(std::move(streams.errors), "standard error")};
}

Replacement::Replacement(const std::string& target, Target kind,
                         std::function<void(std::string_view)> note)
    : target_(target),
      replacement_(Naming(target, [&] { return std::make_unique<ReplacementFile>(target, kind); })),
      current_(SystemFile::Borrowing(replacement_->Current(), target)),
      file_(SystemFile::Borrowing(replacement_->File(), target)) {
  replacement_->WaitForTurn(TurnWait, [this, note = std::move(note)] {
    if (note)
      note(target_ + ": another program holds a lock on it; waiting up to " +
           std::to_string(TurnWait.count()) + " seconds for it to let go");
  });
}

void Replacement::Commit() {
  Naming(target_, [&] { replacement_->Commit(); });
}

}  // namespace welinor::cli
