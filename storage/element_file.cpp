/*
 * Reads and writes records at a byte position that the object keeps itself and hands to each
 * ReadAt or WriteAt. The bytes live in a NativeFile opened directly or in a ReplacementFile;
 * File() picks the one held, so reading and writing are the same for both, while Commit and Close
 * branch.
 */
#include "storage/element_file.h"

#include <chrono>
#include <memory>
#include <utility>

namespace welinor {

ElementFile ElementFile::OpenExisting(const std::string& path) {
  return ElementFile(NativeFile::OpenReadWrite(path));
}

ElementFile ElementFile::Create(const std::string& path) {
  return ElementFile(NativeFile::CreateReadWrite(path));
}

ElementFile ElementFile::CreateReplacing(const std::string& path) {
  auto replacement = std::make_unique<ReplacementFile>(path, ReplacementFile::Target::MayBeNew,
                                                       ReplacementFile::Other::WriteInPlace);
  // The editor saves on its window's thread: a window that waited would freeze.
  // The person is told at once and may save again.
  replacement->WaitForTurn(std::chrono::milliseconds::zero());
  return ElementFile(std::move(replacement));
}

void ElementFile::Seek(std::uint64_t index) { position_ = index * ElementSize; }

TElement ElementFile::Read() {
  TElement element{};
  // A partial element counts as the end: at 1125 bytes, element 1 yields 100 bytes and throws,
  // leaving the position at 1025.
  if (File().ReadAt(position_, element) != ElementSize)
    throw IoError(IoErrorKind::ReadBeyondEnd, File().Name());
  position_ += ElementSize;
  return element;
}

std::size_t ElementFile::ReadElements(std::span<std::uint8_t> elements) {
  std::size_t done = 0;
  while (done < elements.size()) {
    const std::size_t got = File().ReadAt(position_ + done, elements.subspan(done));
    if (got == 0) break;
    done += got;
  }
  // Bytes of a partial element are not counted: 2100 bytes read give 2 elements and move the
  // position by 2050.
  const std::size_t count = done / ElementSize;
  position_ += count * ElementSize;
  return count;
}

void ElementFile::Write(const TElement& element) {
  // After a short write the position stays, but the bytes already taken remain in the file.
  if (File().WriteAt(position_, element) != ElementSize)
    throw IoError(IoErrorKind::DiskFull, File().Name());
  position_ += ElementSize;
}

std::uint64_t ElementFile::ElementCount() const { return File().Size() / ElementSize; }

bool ElementFile::AtEnd() const { return position_ / ElementSize >= ElementCount(); }

void ElementFile::Commit() {
  if (replacement_)
    replacement_->Commit();
  else
    file_.Commit();
}

void ElementFile::Close() {
  // A replacement not yet committed goes with its temporary file.
  if (replacement_)
    replacement_.reset();
  else
    file_.Close();
}

}  // namespace welinor
