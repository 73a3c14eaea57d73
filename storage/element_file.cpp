#include "storage/element_file.h"

#include <utility>

namespace welinor {

ElementFile ElementFile::OpenExisting(const std::string& path) {
  return ElementFile(NativeFile::OpenReadWrite(path));
}

ElementFile ElementFile::Create(const std::string& path) {
  return ElementFile(NativeFile::CreateReadWrite(path));
}

ElementFile ElementFile::CreateReplacing(const std::string& path) {
  return ElementFile(NativeFile::CreateReplacement(path));
}

void ElementFile::Seek(std::uint64_t index) { position_ = index * ElementSize; }

TElement ElementFile::Read() {
  TElement element{};
  if (file_.ReadAt(position_, element) != ElementSize) throw IoError(IoErrorReadBeyondEnd);
  position_ += ElementSize;
  return element;
}

void ElementFile::Write(const TElement& element) {
  if (file_.WriteAt(position_, element) != ElementSize) throw IoError(IoErrorDiskFull);
  position_ += ElementSize;
}

std::uint64_t ElementFile::ElementCount() const { return file_.Size() / ElementSize; }

bool ElementFile::AtEnd() const { return position_ / ElementSize >= ElementCount(); }

void ElementFile::Commit() { file_.Commit(); }

void ElementFile::Close() { file_.Close(); }

}  // namespace welinor
