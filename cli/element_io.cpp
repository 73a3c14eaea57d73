#include "element_io.h"

#include <algorithm>
#include <cstring>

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
