#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/byte_stream.h"

namespace welinor::cli {

// Where bytes come from: a file, standard input, or a test's string.
using ByteSource = SequentialSource;

// Where bytes go; Write takes everything or throws.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

void WriteText(ByteSink& sink, std::string_view text);

// Collects small writes into large ones, so that a record costs no system call.
class OutputBuffer {
 public:
  explicit OutputBuffer(ByteSink& sink, std::size_t capacity = std::size_t{1} << 20);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Room for `size` more bytes, to be filled and then committed with Commit(size).
  std::uint8_t* Reserve(std::size_t size);
  void Commit(std::size_t size) { used_ += size; }
  void Append(std::string_view bytes);
  void Append(char byte);
  void Flush();

 private:
  ByteSink& sink_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};

// Splits a byte stream into records, each ended by `terminator`; a last record
// without one counts when it is not empty. A record longer than `limit` bytes comes
// cut to its first `limit` bytes, with `cut` set, and the rest of it is skipped,
// so memory stays bounded whatever the input holds.
class RecordReader {
 public:
  struct Record {
    std::string_view bytes;  // valid until the next call of Next
    bool cut = false;
    bool ended = true;  // by its terminator: false for a last one without
  };

  RecordReader(ByteSource& source, char terminator, std::size_t limit);

  std::optional<Record> Next();

 private:
  bool Refill();

  ByteSource& source_;
  char terminator_;
  std::size_t limit_;
  std::vector<std::uint8_t> buffer_;
  std::string cut_;        // the kept part of a record that was too long
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool atEnd_ = false;
};

// Passes `source` on without the UTF-8 byte-order mark at its start, where it has
// one: Windows' Notepad begins the files it saves as UTF-8 with it.
class WithoutByteOrderMark : public ByteSource {
 public:
  explicit WithoutByteOrderMark(ByteSource& source) : source_(source) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  const std::string& Name() const override { return source_.Name(); }

 private:
  ByteSource& source_;
  std::uint8_t start_[3] = {};
  std::size_t startSize_ = 0;  // bytes of start_ still to hand on, from startAt_
  std::size_t startAt_ = 0;
  bool started_ = false;
};

}  // namespace welinor::cli
