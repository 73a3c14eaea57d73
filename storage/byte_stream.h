#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What bytes are read from and written to, beside NativeFile: a file, a standard
// stream, or a test's string.
namespace welinor {

// Reading at any offset, by several threads at once: what a regular file offers
// beside reading in order.
class RandomAccessSource {
 public:
  // Reads from `offset` on until `buffer` is full or the source ends; returns how
  // much came. It may move the position of reading in order (Windows does), which
  // SetPosition then puts right.
  virtual std::size_t ReadAt(std::span<std::uint8_t> buffer, std::uint64_t offset) const = 0;
  // Where reading in order has got to, and moving it: a source shared with other
  // programs, such as standard input, goes on where this one stopped.
  virtual std::uint64_t Position() const = 0;
  virtual void SetPosition(std::uint64_t position) = 0;

 protected:
  ~RandomAccessSource() = default;
};

// Bytes read in order: a file, standard input, or a test's string.
class SequentialSource {
 public:
  virtual ~SequentialSource() = default;
  // Reads what is there, at most buffer.size() bytes; 0 only at the end.
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
  // The source as a RandomAccessSource, when it is a regular file that is to be read
  // once from here to its end; nullptr for a pipe, a terminal, a device or a string.
  virtual RandomAccessSource* RandomAccess() { return nullptr; }
  // How messages name the source.
  virtual const std::string& Name() const = 0;
};

// Where runs of stored elements are written: a new element file.
class ElementSink {
 public:
  // One write; returns how many bytes the system took.
  virtual std::size_t WriteOnce(std::span<const std::uint8_t> bytes) = 0;
  // See NativeFile.
  virtual void Skip(std::uint64_t count) = 0;
  virtual void SetSize(std::uint64_t size) = 0;
  virtual void StartWriteOut() = 0;
  // Throws what a full disk is reported as, naming the file.
  [[noreturn]] virtual void FailDiskFull() const = 0;

 protected:
  ~ElementSink() = default;
};

// Calls `readOnce` with the part of `buffer` not yet filled and how much is filled
// until `buffer` is full or it returns 0; returns how much came.
template <typename ReadOnce>
std::size_t ReadFull(std::span<std::uint8_t> buffer, ReadOnce readOnce) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::size_t count = readOnce(buffer.subspan(filled), filled);
    if (count == 0) break;
    filled += count;
  }
  return filled;
}

// Reads until `buffer` is full or the source ends; returns how much came.
inline std::size_t ReadFull(SequentialSource& source, std::span<std::uint8_t> buffer) {
  return ReadFull(buffer,
                  [&](std::span<std::uint8_t> rest, std::size_t) { return source.Read(rest); });
}

// Everything the source has left, for the commands that must see a whole file
// before they write anything.
inline std::vector<std::uint8_t> ReadToEnd(SequentialSource& source) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t got = 0;;) {
    bytes.resize(std::max<std::size_t>(bytes.size() * 2, std::size_t{1} << 16));
    const std::size_t wanted = bytes.size() - got;
    const std::size_t read = ReadFull(source, std::span(bytes).subspan(got, wanted));
    got += read;
    if (read < wanted) {
      bytes.resize(got);
      return bytes;
    }
  }
}

}  // namespace welinor
