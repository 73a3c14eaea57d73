#include "element_io.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "element_file.h"
#include "failure.h"

namespace welinor::cli {

ElementReader::ElementReader(ByteSource& file, std::size_t elementsPerRun)
    : file_(file), buffer_(std::max<std::size_t>(elementsPerRun, 1) * ElementSize) {}

std::span<std::uint8_t> ElementReader::NextRun() {
  if (ended_) return {};
  // Bytes of a cut element from the last read go first.
  const std::size_t carried = filled_ - wholeEnd_;
  std::memmove(buffer_.data(), buffer_.data() + wholeEnd_, carried);
  const std::size_t got = ReadFull(file_, std::span(buffer_).subspan(carried));
  filled_ = carried + got;
  // A short read means the source has ended; asking again could wait on a terminal.
  if (filled_ < buffer_.size()) ended_ = true;
  wholeEnd_ = filled_ / ElementSize * ElementSize;
  elementsRead_ += wholeEnd_ / ElementSize;
  return std::span(buffer_).first(wholeEnd_);
}

std::span<const std::uint8_t> ElementReader::TrailingBytes() const {
  if (!ended_) return {};
  return std::span(buffer_).subspan(wholeEnd_, filled_ - wholeEnd_);
}

void WriteStored(SystemFile& file, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (file.WriteOnce(bytes) != bytes.size()) throw FileFailure(file.Name(), IoErrorDiskFull);
}

namespace {

bool AllZero(std::span<const std::uint8_t> bytes) {
  return bytes.empty() ||
         (bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

}  // namespace

void SparseWriter::Write(std::span<const std::uint8_t> bytes) {
  // A block cut between two calls is decided once it is whole.
  if (!pending_.empty()) {
    const std::size_t take = std::min(BlockSize - pending_.size(), bytes.size());
    pending_.insert(pending_.end(), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (pending_.size() < BlockSize) return;
    Decide(pending_);
    pending_.clear();
  }
  const std::size_t whole = bytes.size() / BlockSize * BlockSize;
  Decide(bytes.first(whole));
  pending_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end());
}

void SparseWriter::Decide(std::span<const std::uint8_t> blocks) {
  std::size_t written = 0;  // blocks before this have been written or skipped
  for (std::size_t at = 0; at < blocks.size(); at += BlockSize) {
    const auto block = blocks.subspan(at, std::min(BlockSize, blocks.size() - at));
    if (AllZero(block)) {
      Emit(blocks.subspan(written, at - written));
      skipped_ += block.size();
      written = at + block.size();
    }
  }
  Emit(blocks.subspan(written));
  position_ += blocks.size();
}

void SparseWriter::Emit(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (skipped_ > 0) file_.Skip(std::exchange(skipped_, 0));
  WriteStored(file_, bytes);
}

void SparseWriter::Finish() {
  Decide(pending_);
  pending_.clear();
  // Skipped zeros at the end are no part of the file until its size says so.
  if (skipped_ > 0) file_.SetSize(position_);
  skipped_ = 0;
}

ElementWriter::ElementWriter(SystemFile& file, std::int32_t key, std::size_t elementsPerRun)
    : file_(file), stream_(key), buffer_(std::max<std::size_t>(elementsPerRun, 1) * ElementSize) {}

std::span<std::uint8_t, ElementSize> ElementWriter::NextPlain() {
  if (used_ == buffer_.size()) Flush();
  const std::span<std::uint8_t, ElementSize> element(buffer_.data() + used_, ElementSize);
  std::fill(element.begin(), element.end(), std::uint8_t{0});
  used_ += ElementSize;
  return element;
}

void ElementWriter::Flush() {
  const std::span<std::uint8_t> run = std::span(buffer_).first(used_);
  used_ = 0;
  stream_.Encode(run);
  WriteStored(file_, run);
}

}  // namespace welinor::cli
