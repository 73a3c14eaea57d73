#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "storage/byte_stream.h"
#include "storage/native_file.h"

namespace welinor {

// A NativeFile, owned elsewhere, as the sources and the sink the reading and writing
// machinery takes. Failures are the file's, which name it as it was opened.
class NativeStream : public SequentialSource, public RandomAccessSource, public ElementSink {
 public:
  explicit NativeStream(NativeFile& file) : file_(&file) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  // This file, when it is a regular one; the system is told it is to be read once.
  RandomAccessSource* RandomAccess() override;
  // Safe from several threads at once. On Windows it moves the position of reading
  // in order, so SetPosition puts that right after the last of them.
  std::size_t ReadAt(std::span<std::uint8_t> buffer, std::uint64_t offset) const override;
  std::uint64_t Position() const override;
  void SetPosition(std::uint64_t position) override;
  // One write; returns how many bytes the system took.
  std::size_t WriteOnce(std::span<const std::uint8_t> bytes) override;
  // See NativeFile.
  void Skip(std::uint64_t count) override;
  void SetSize(std::uint64_t size) override;
  void StartWriteOut() override;
  [[noreturn]] void FailDiskFull() const override;

  const std::string& Name() const override { return file_->Name(); }

 protected:
  NativeFile& File() const { return *file_; }

 private:
  NativeFile* file_;
};

}  // namespace welinor
