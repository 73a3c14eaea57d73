#include "cli/streams.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace welinor::cli {

namespace {

constexpr std::size_t ReadChunk = std::size_t{1} << 20;

}  // namespace

void WriteText(ByteSink& sink, std::string_view text) {
  sink.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

OutputBuffer::OutputBuffer(ByteSink& sink, std::size_t capacity) : sink_(sink), buffer_(capacity) {}

std::uint8_t* OutputBuffer::Reserve(std::size_t size) {
  if (buffer_.size() - used_ < size) {
    Flush();
    if (buffer_.size() < size) buffer_.resize(size);
  }
  return buffer_.data() + used_;
}

void OutputBuffer::Append(std::string_view bytes) {
  if (bytes.empty()) return;  // may come without any storage behind it
  std::memcpy(Reserve(bytes.size()), bytes.data(), bytes.size());
  Commit(bytes.size());
}

void OutputBuffer::Append(char byte) {
  *Reserve(1) = static_cast<std::uint8_t>(byte);
  Commit(1);
}

void OutputBuffer::Flush() {
  if (used_ == 0) return;
  // Cleared first: a sink that throws must not see the same bytes again.
  const std::size_t size = std::exchange(used_, 0);
  sink_.Write({buffer_.data(), size});
}

RecordReader::RecordReader(ByteSource& source, char terminator, std::size_t limit)
    : source_(source),
      terminator_(terminator),
      limit_(limit),
      buffer_(std::max(ReadChunk, limit + 1)) {}

bool RecordReader::Refill() {
  if (atEnd_) return false;
  // Keep the unread part at the front so that a record never wraps.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t count = source_.Read(std::span(buffer_).subspan(end_));
  if (count == 0) {
    atEnd_ = true;
    return false;
  }
  end_ += count;
  return true;
}

std::optional<RecordReader::Record> RecordReader::Next() {
  std::size_t searched = 0;  // bytes after begin_ already known to hold no terminator
  for (;;) {
    const std::uint8_t* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const std::size_t window = std::min(available, limit_ + 1);
    const void* found = std::memchr(start + searched, terminator_, window - searched);
    if (found != nullptr) {
      const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - start);
      begin_ += length + 1;
      return Record{{reinterpret_cast<const char*>(start), length}, false};
    }
    searched = window;
    if (window > limit_) break;  // too long: cut it
    if (!Refill()) {
      if (available == 0) return std::nullopt;
      // Refill has moved the unread bytes to the front, so `start` is stale.
      const char* rest = reinterpret_cast<const char*>(buffer_.data() + begin_);
      begin_ = end_;
      return Record{{rest, available}, false, false};
    }
  }

  // Keep the first `limit_` bytes aside and drop the rest of the record.
  cut_.assign(reinterpret_cast<const char*>(buffer_.data() + begin_), limit_);
  begin_ += limit_;
  for (;;) {
    const std::uint8_t* start = buffer_.data() + begin_;
    const void* found = std::memchr(start, terminator_, end_ - begin_);
    if (found != nullptr) {
      begin_ += static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - start) + 1;
      break;
    }
    begin_ = end_;
    if (!Refill()) break;
  }
  return Record{cut_, true};
}

std::size_t WithoutByteOrderMark::Read(std::span<std::uint8_t> buffer) {
  if (!started_) {
    started_ = true;
    startSize_ = ReadFull(source_, start_);
    if (startSize_ == 3 && start_[0] == 0xEF && start_[1] == 0xBB && start_[2] == 0xBF)
      startSize_ = 0;
  }
  if (startAt_ < startSize_) {
    const std::size_t count = std::min(buffer.size(), startSize_ - startAt_);
    std::memcpy(buffer.data(), start_ + startAt_, count);
    startAt_ += count;
    return count;
  }
  return source_.Read(buffer);
}

}  // namespace welinor::cli
