/*
 * Passes stream calls on to a borrowed NativeFile, which must outlive the stream and holds the
 * position, so two streams over one file share it.
 */
#include "storage/native_stream.h"

#include "storage/io_error.h"

namespace welinor {

std::size_t NativeStream::Read(std::span<std::uint8_t> buffer) { return file_->Read(buffer); }

std::size_t NativeStream::WriteOnce(std::span<const std::uint8_t> bytes) {
  return file_->Write(bytes);
}

// Reads no errno, so the caller must already know the disk is full.
void NativeStream::FailDiskFull() const { throw IoError(IoErrorKind::DiskFull, Name()); }

void NativeStream::Skip(std::uint64_t count) { file_->Skip(count); }

void NativeStream::SetSize(std::uint64_t size) { file_->SetSize(size); }

void NativeStream::StartWriteOut() { file_->StartWriteOut(); }

std::size_t NativeStream::ReadAt(std::span<std::uint8_t> buffer, std::uint64_t offset) const {
  return ReadFull(buffer, [&](std::span<std::uint8_t> rest, std::size_t filled) {
    // With offset 100 and 30 bytes filled, the next read starts at 130.
    return file_->ReadAt(offset + filled, rest);
  });
}

RandomAccessSource* NativeStream::RandomAccess() {
  // Null tells the caller to keep to Read.
  if (!file_->IsRegularFile()) return nullptr;
  file_->AdviseReadingInOrder();
  return this;
}

std::uint64_t NativeStream::Position() const { return file_->Position(); }

void NativeStream::SetPosition(std::uint64_t position) { file_->SetPosition(position); }

}  // namespace welinor
