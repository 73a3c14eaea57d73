#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "storage/byte_stream.h"
#include "storage/element.h"
#include "storage/key_cipher.h"

// Reading and writing an element file in runs of many elements, the way the command
// line's commands work through whole files: the reading on several threads where
// the source allows, the writing with the holes of a sparse file kept.
namespace welinor {

// Elements per run, about 128 KiB: enough that system calls cost little beside the
// work on the elements, and little enough that a run read is still in the
// processor's cache when that work starts.
inline constexpr std::size_t ElementsPerRun = 128;

// The whole stored elements of an element file, read in order in runs of many on
// the calling thread.
class ElementReader {
 public:
  explicit ElementReader(SequentialSource& file, std::size_t elementsPerRun = ElementsPerRun);

  // The next run of whole stored elements, a multiple of ElementSize bytes, which
  // may be changed in place until the next call; empty once there are no more.
  // A failure to read is thrown here, after the runs read before it.
  std::span<std::uint8_t> NextRun();
  // Once NextRun came back empty: the bytes after the last whole element, which
  // make no element and are never deciphered.
  std::span<const std::uint8_t> TrailingBytes() const;
  std::uint64_t ElementsRead() const { return elementsRead_; }

 private:
  SequentialSource& file_;
  std::vector<std::uint8_t> run_;
  bool ended_ = false;
  std::span<const std::uint8_t> trailing_;
  std::uint64_t elementsRead_ = 0;
};

// The tally of what WorkOnRuns read: how many whole elements, and the bytes after
// the last of them.
struct ReadTally {
  std::uint64_t elements = 0;
  std::vector<std::uint8_t> trailing;
};

// Works on every run of whole stored elements of `file`, in up to RunSlots runs at
// once: work(slot, run) and then, on this thread and in the file's order, deliver(slot,
// run). The run may be changed in place, and the slot (below RunSlots) names what
// belongs to that run until it is delivered. A source that offers RandomAccess (a
// regular file, standard input too) is read from its position on by `threads` threads
// (2 at least), this one among them, each reading and working on runs of its own, so
// that the system's copy and the work overlap and no thread touches another's bytes;
// work may then run on another thread, at the same time as work on other slots, and
// the source's position is left after what was read. Anything else is read in order
// on this thread. A failure to read, or one thrown by work, is thrown when its run
// would be delivered, after the runs before it.
inline constexpr std::size_t RunSlots = 16;
inline constexpr int MostReadingThreads = 4;
// The threads a file is read by when it is the only one: one for each usable
// processor, from 2 to MostReadingThreads.
int ReadingThreads();
using RunCallback = std::function<void(std::size_t slot, std::span<std::uint8_t> run)>;
ReadTally WorkOnRuns(SequentialSource& file, const RunCallback& work, const RunCallback& deliver,
                     std::size_t elementsPerRun = ElementsPerRun, int threads = ReadingThreads());

// Writes stored bytes to an element file. A write the system takes only in part
// means the disk is full, as for the editor's element file.
void WriteAllOrDiskFull(ElementSink& file, std::span<const std::uint8_t> bytes);

// Has the system start writing a new file out to the disk every few MiB, so that
// the disk writes while the rest of the file is made and the Sync before it is
// committed waits for little; writing it all out at the end takes as long again.
class WriteOutPacer {
 public:
  static constexpr std::uint64_t WriteOutStep = std::uint64_t{8} << 20;
  void Wrote(ElementSink& file, std::uint64_t count);

 private:
  std::uint64_t written_ = 0;  // since the last start
};

// Writes stored bytes in order, leaving out blocks of zeros, so that the runs of
// zeros of a sparse file stay holes in its copy; Finish writes the rest.
class SparseWriter {
 public:
  static constexpr std::size_t BlockSize = 4096;

  explicit SparseWriter(ElementSink& file) : file_(file) {}
  void Write(std::span<const std::uint8_t> bytes);
  void Finish();

 private:
  // Writes or skips `blocks`, which start at a block's start.
  void Decide(std::span<const std::uint8_t> blocks);
  void Emit(std::span<const std::uint8_t> bytes);

  ElementSink& file_;
  std::uint64_t position_ = 0;         // bytes written or skipped
  std::uint64_t skipped_ = 0;          // zeros left out and not yet passed over
  std::vector<std::uint8_t> pending_;  // the start of a block not yet whole
  WriteOutPacer pacer_;
};

// Plain elements, enciphered under one key and written in runs.
class ElementWriter {
 public:
  ElementWriter(ElementSink& file, std::int32_t key, std::size_t elementsPerRun = ElementsPerRun);

  // An all-zero plain element to fill in; it is enciphered and written later.
  std::span<std::uint8_t, ElementSize> NextPlain();
  // Enciphers and writes every element handed out so far.
  void Flush();

 private:
  ElementSink& file_;
  KeyStream stream_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  WriteOutPacer pacer_;
};

}  // namespace welinor
