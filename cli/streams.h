#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace welinor::cli {

// Reading at any offset, by several threads at once: what a regular file offers
// beside reading in order.
class RandomAccessSource {
 public:
  // Reads from `offset` on until `buffer` is full or the source ends; returns how
  // much came. Leaves the position of reading in order as it is, or where it was
  // last set.
  virtual std::size_t ReadAt(std::span<std::uint8_t> buffer, std::uint64_t offset) const = 0;
  // Where reading in order has got to, and moving it: a source shared with other
  // programs, such as standard input, goes on where this one stopped.
  virtual std::uint64_t Position() const = 0;
  virtual void SetPosition(std::uint64_t position) = 0;

 protected:
  ~RandomAccessSource() = default;
};

// Where bytes come from: a file, standard input, or a test's string.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads what is there, at most buffer.size() bytes; 0 only at the end.
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
  // How messages name the source.
  virtual const std::string& Name() const = 0;
  // The source as a RandomAccessSource, when it is a regular file that is to be read
  // once from here to its end; nullptr for a pipe, a terminal, a device or a string.
  virtual RandomAccessSource* RandomAccess() { return nullptr; }
};

// Where bytes go; Write takes everything or throws.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

void WriteText(ByteSink& sink, std::string_view text);

// Reads until `buffer` is full or the source ends; returns how much came.
std::size_t ReadFull(ByteSource& source, std::span<std::uint8_t> buffer);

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
