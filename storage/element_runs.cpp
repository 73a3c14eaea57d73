#include "storage/element_runs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

#include "storage/side_thread.h"

namespace welinor {

ElementReader::ElementReader(SequentialSource& file, std::size_t elementsPerRun)
    : file_(file), run_(std::max<std::size_t>(elementsPerRun, 1) * ElementSize) {}

std::span<std::uint8_t> ElementReader::NextRun() {
  if (ended_) return {};
  std::size_t filled = 0;
  try {
    filled = ReadFull(file_, run_);
  } catch (...) {
    ended_ = true;
    throw;
  }
  const std::size_t whole = filled / ElementSize * ElementSize;
  // A short read means the source has ended; asking again could wait on a terminal.
  if (filled < run_.size()) {
    ended_ = true;
    trailing_ = std::span(run_).subspan(whole, filled - whole);
  }
  elementsRead_ += whole / ElementSize;
  return std::span(run_).first(whole);
}

std::span<const std::uint8_t> ElementReader::TrailingBytes() const {
  return ended_ ? trailing_ : std::span<const std::uint8_t>();
}

namespace {

// Four runs in flight for each thread keep them all busy while the run due is still
// being worked on; with eight for four threads, they waited on each other.
constexpr std::size_t RunsInFlightPerThread = RunSlots / MostReadingThreads;
// The run from which a long file gets its other threads: 8 MiB in runs of 128 elements.
constexpr std::uint64_t MoreThreadsFrom = 128;

ReadTally WorkInOrder(SequentialSource& file, const RunCallback& work, const RunCallback& deliver,
                      std::size_t elementsPerRun) {
  ElementReader reader(file, elementsPerRun);
  for (auto run = reader.NextRun(); !run.empty(); run = reader.NextRun()) {
    work(0, run);
    deliver(0, run);
  }
  const auto trailing = reader.TrailingBytes();
  return {reader.ElementsRead(), {trailing.begin(), trailing.end()}};
}

// Threads taking runs in turn as they come free, each reading its run at the run's
// own offset: the copy of a run is then in the cache of the thread that works on it.
// Runs are delivered in order; no run is taken more than a few a thread ahead of the
// one to deliver next, so memory stays bounded. Two threads start at once and the
// others only once a file has shown itself long: each thread and each run in flight
// costs a small file its first touch of their buffers.
//
// A thread with nothing to do sleeps on a condition variable. Not std::atomic::wait:
// MinGW's libstdc++ 12 has no futex behind it, and its fallback can lose a wake-up
// (a notify between the waiter's check and its sleep), which under wine left both
// threads asleep for ever.
class Readers {
 public:
  // `threads` from 2 to MostReadingThreads, this one among them.
  Readers(const RandomAccessSource& file, std::uint64_t start, const RunCallback& work,
          std::size_t elementsPerRun, int threads)
      : file_(file),
        start_(start),
        work_(work),
        runBytes_(std::max<std::size_t>(elementsPerRun, 1) * ElementSize),
        buffers_(static_cast<std::size_t>(threads) * RunSlots),
        helpers_(static_cast<std::size_t>(threads - 1)) {}
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;
  // The helpers are joined when helpers_ goes, after they were asked to stop here.
  ~Readers() {
    for (SideThread& helper : helpers_) helper.RequestStop();
    Signal();
  }

  // False when not even one helper is to be had.
  bool Start() { return StartHelper(); }

  ReadTally Run(const RunCallback& deliver) {
    ReadTally read;
    for (std::uint64_t index = 0;; ++index) {
      if (index == MoreThreadsFrom) {
        while (started_ < helpers_.size() && StartHelper()) {
        }
        Signal();
      }
      Slot& slot = slots_[index % RunSlots];
      // Work on runs of our own until the one due is done. One that cannot be taken
      // now cannot be until this thread delivers, so only the due run is waited for.
      while (!Done(slot, index)) {
        if (!TakeAndWork(0)) WaitUntil([&] { return Done(slot, index); });
      }
      if (slot.failure) std::rethrow_exception(slot.failure);
      const std::size_t whole = slot.filled / ElementSize * ElementSize;
      deliver(index % RunSlots, std::span(slot.bytes, whole));
      read.elements += whole / ElementSize;
      if (slot.filled < runBytes_) {
        read.trailing.assign(slot.bytes + whole, slot.bytes + slot.filled);
        return read;
      }
      delivered_.store(index + 1, std::memory_order_release);
      // A helper that sleeps for want of room is woken once half the runs in flight
      // are free again: a wake-up costs a system call on this thread, which with
      // heavy work in deliver (find-key) cost 6 % when made for every run. It never
      // holds this thread up: this thread waits only for runs being worked on.
      if ((index + 1) % (inFlight_.load() / 2) == 0) Signal();
    }
  }

 private:
  struct Slot {
    std::uint8_t* bytes = nullptr;  // one of the buffers of the thread that read the run
    std::size_t filled = 0;
    std::exception_ptr failure;
    std::atomic<std::uint64_t> done{0};  // the index of the run last done here, plus one
  };

  static bool Done(const Slot& slot, std::uint64_t index) {
    return slot.done.load(std::memory_order_acquire) == index + 1;
  }

  // Each thread reads into buffers of its own, so that a buffer stays in the cache of
  // the processor that last wrote it. A thread never has more runs in flight than
  // there are slots, so one of its buffers is always free when it takes a run.
  struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint64_t holds = 0;  // the index of the run read into it, plus one
  };
  std::uint8_t* FreeBuffer(int thread, std::uint64_t index) {
    const std::uint64_t delivered = delivered_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < RunSlots; ++i) {
      Buffer& buffer = buffers_[static_cast<std::size_t>(thread) * RunSlots + i];
      if (buffer.holds <= delivered) {
        // Made when first needed: most threads of a short file use few.
        if (!buffer.bytes) buffer.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(runBytes_);
        buffer.holds = index + 1;
        return buffer.bytes.get();
      }
    }
    std::terminate();  // cannot be: more runs in flight than slots
  }

  bool CanTake(std::uint64_t index) const {
    return index < end_.load() &&
           index < delivered_.load(std::memory_order_acquire) + inFlight_.load();
  }

  bool StartHelper() {
    const int thread = static_cast<int>(started_) + 1;
    if (!helpers_[started_].Start(
            [this, thread](const std::stop_token& stop) { Help(stop, thread); }))
      return false;
    ++started_;
    inFlight_.store(RunsInFlightPerThread * (started_ + 1));
    return true;
  }

  // Takes the next run, when there is one within reach, and reads and works on it.
  bool TakeAndWork(int thread) {
    std::uint64_t index = next_.load();
    do {
      if (!CanTake(index)) return false;
    } while (!next_.compare_exchange_weak(index, index + 1));
    Slot& slot = slots_[index % RunSlots];
    slot.failure = nullptr;
    try {
      slot.bytes = FreeBuffer(thread, index);
      slot.filled = file_.ReadAt({slot.bytes, runBytes_}, start_ + index * runBytes_);
      // A short read is the end: no run after it is taken any more.
      if (slot.filled < runBytes_) LowerEnd(index + 1);
      work_(index % RunSlots, std::span(slot.bytes, slot.filled / ElementSize * ElementSize));
    } catch (...) {
      slot.failure = std::current_exception();
      LowerEnd(index + 1);
    }
    slot.done.store(index + 1, std::memory_order_release);
    Signal();
    return true;
  }

  void LowerEnd(std::uint64_t end) {
    std::uint64_t now = end_.load();
    while (end < now && !end_.compare_exchange_weak(now, end)) {
    }
  }

  void Help(const std::stop_token& stop, int thread) {
    for (;;) {
      if (TakeAndWork(thread)) continue;
      WaitUntil([&] {
        return stop.stop_requested() || next_.load() >= end_.load() || CanTake(next_.load());
      });
      if (stop.stop_requested() || next_.load() >= end_.load()) return;
    }
  }

  // Sleeps until `ready` holds. Whatever it looks at is changed before Signal, which
  // takes the mutex: a change cannot fall between the look and the sleep.
  template <typename Ready>
  void WaitUntil(Ready ready) {
    std::unique_lock lock(mutex_);
    ++sleepers_;
    asleep_.wait(lock, ready);
    --sleepers_;
  }
  void Signal() {
    bool wake;
    {
      const std::lock_guard lock(mutex_);
      wake = sleepers_ > 0;
    }
    if (wake) asleep_.notify_all();
  }

  const RandomAccessSource& file_;
  const std::uint64_t start_;
  const RunCallback& work_;
  const std::size_t runBytes_;
  std::array<Slot, RunSlots> slots_;
  std::vector<Buffer> buffers_;                 // RunSlots for each thread
  std::atomic<std::uint64_t> next_{0};          // the next run to take
  std::atomic<std::uint64_t> delivered_{0};     // runs delivered
  std::atomic<std::uint64_t> end_{UINT64_MAX};  // no run from here on is taken
  std::atomic<std::uint64_t> inFlight_{0};      // runs that may be taken ahead of delivery
  std::size_t started_ = 0;                     // helpers started, by this thread
  std::mutex mutex_;
  std::condition_variable asleep_;
  int sleepers_ = 0;  // under mutex_
  // Last, so that they are joined before anything they work on goes.
  std::vector<SideThread> helpers_;
};

}  // namespace

int ReadingThreads() { return std::clamp(UsableProcessors(), 2, MostReadingThreads); }

ReadTally WorkOnRuns(SequentialSource& file, const RunCallback& work, const RunCallback& deliver,
                     std::size_t elementsPerRun, int threads) {
  RandomAccessSource* const random = file.RandomAccess();
  if (random == nullptr) return WorkInOrder(file, work, deliver, elementsPerRun);
  const std::uint64_t start = random->Position();
  ReadTally read;
  {
    Readers readers(*random, start, work, elementsPerRun,
                    std::clamp(threads, 2, MostReadingThreads));
    if (!readers.Start()) return WorkInOrder(file, work, deliver, elementsPerRun);
    read = readers.Run(deliver);
  }
  // Only once every thread is done: on Windows each read moves the position.
  random->SetPosition(start + read.elements * ElementSize + read.trailing.size());
  return read;
}

void WriteAllOrDiskFull(ElementSink& file, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (file.WriteOnce(bytes) != bytes.size()) file.FailDiskFull();
}

void WriteOutPacer::Wrote(ElementSink& file, std::uint64_t count) {
  written_ += count;
  if (written_ < WriteOutStep) return;
  written_ = 0;
  file.StartWriteOut();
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
  pacer_.Wrote(file_, blocks.size());
}

void SparseWriter::Emit(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (skipped_ > 0) file_.Skip(std::exchange(skipped_, 0));
  WriteAllOrDiskFull(file_, bytes);
}

void SparseWriter::Finish() {
  Decide(pending_);
  pending_.clear();
  // Skipped zeros at the end are no part of the file until its size says so.
  if (skipped_ > 0) file_.SetSize(position_);
  skipped_ = 0;
}

ElementWriter::ElementWriter(ElementSink& file, std::int32_t key, std::size_t elementsPerRun)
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
  WriteAllOrDiskFull(file_, run);
  pacer_.Wrote(file_, run.size());
}

}  // namespace welinor
