#include "cli/element_io.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "cli/failure.h"
#include "storage/element_file.h"

namespace welinor::cli {

namespace {

// Runs in flight: enough that neither side waits on the other for long.
constexpr std::size_t RunsAhead = 8;

// How long NextRun looks for a run before it sleeps, in pauses: about a millisecond.
// Sleeping costs a wake-up, and a wake-up often puts both threads on one core.
constexpr int PausesBeforeSleep = 20000;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

ElementReader::ElementReader(ByteSource& file, std::size_t elementsPerRun) : file_(file) {
  auto* const system = dynamic_cast<SystemFile*>(&file);
#ifdef _WIN32
  // Read in the calling thread: under wine a run with the reading thread once hung
  // until its time ran out, and the gain was only ever measured on Linux.
  const bool readAhead = false;
  if (system != nullptr) system->ReadOnceInOrder();
#else
  const bool readAhead = system == nullptr || system->ReadOnceInOrder();
#endif
  runs_.resize(readAhead ? RunsAhead : 1);
  for (Run& run : runs_) run.bytes.resize(std::max<std::size_t>(elementsPerRun, 1) * ElementSize);
  if (!readAhead) return;
  try {
    reader_ = std::thread([this] { ReadAhead(); });
  } catch (const std::system_error&) {
    runs_.resize(1);  // no thread to be had: read as the runs are asked for
  }
}

ElementReader::~ElementReader() {
  if (!reader_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  freed_.notify_one();
  reader_.join();
}

bool ElementReader::Fill(Run& run) {
  try {
    run.filled = ReadFull(file_, run.bytes);
  } catch (...) {
    run.failure = std::current_exception();
    return false;
  }
  // A short read means the source has ended; asking again could wait on a terminal.
  return run.filled == run.bytes.size();
}

void ElementReader::ReadAhead() {
  // A side that waits is woken only once half the ring is ready for it: waking the
  // other thread costs a system call, too many of which cost more than the overlap.
  const std::size_t batch = std::max<std::size_t>(runs_.size() / 2, 1);
  for (std::size_t index = 0;; index = (index + 1) % runs_.size()) {
    {
      std::unique_lock lock(mutex_);
      if (ready_ == runs_.size()) {
        readerWaits_ = true;
        freed_.wait(lock, [&] { return stopping_ || ready_ + batch <= runs_.size(); });
        readerWaits_ = false;
      }
      if (stopping_) return;
    }
    // Free until it is counted ready: NextRun touches only runs counted ready.
    const bool more = Fill(runs_[index]);
    bool wake;
    {
      const std::lock_guard lock(mutex_);
      ++ready_;
      published_.fetch_add(1, std::memory_order_release);
      readerDone_ = !more;
      wake = userWaits_ && (ready_ >= batch || readerDone_);
    }
    if (wake) filled_.notify_one();
    if (!more) return;
  }
}

std::span<std::uint8_t> ElementReader::NextRun() {
  if (ended_) return {};
  Run& run = runs_[next_];
  if (reader_.joinable()) {
    const std::size_t batch = std::max<std::size_t>(runs_.size() / 2, 1);
    bool wake = false;
    {
      std::unique_lock lock(mutex_);
      if (holding_) {
        --ready_;
        wake = readerWaits_ && ready_ + batch <= runs_.size();
      }
      if (ready_ == 0 && !readerDone_) {
        if (wake) freed_.notify_one();
        wake = false;
        const std::size_t seen = published_.load(std::memory_order_relaxed);
        lock.unlock();
        for (int i = 0; i < PausesBeforeSleep && published_.load(std::memory_order_acquire) == seen;
             ++i)
          Pause();
        lock.lock();
      }
      if (ready_ == 0) {
        if (wake) freed_.notify_one();
        wake = false;
        userWaits_ = true;
        filled_.wait(lock, [&] { return ready_ >= batch || readerDone_; });
        userWaits_ = false;
      }
    }
    if (wake) freed_.notify_one();
  } else {
    Fill(run);
  }
  holding_ = true;
  next_ = (next_ + 1) % runs_.size();
  if (run.failure) {
    ended_ = true;
    std::rethrow_exception(run.failure);
  }
  const std::size_t whole = run.filled / ElementSize * ElementSize;
  if (run.filled < run.bytes.size()) {
    ended_ = true;
    trailing_ = std::span(run.bytes).subspan(whole, run.filled - whole);
  }
  elementsRead_ += whole / ElementSize;
  return std::span(run.bytes).first(whole);
}

std::span<const std::uint8_t> ElementReader::TrailingBytes() const {
  return ended_ ? trailing_ : std::span<const std::uint8_t>();
}

namespace {

RunsRead WorkInOrder(ByteSource& file, const RunCallback& work, const RunCallback& deliver,
                     std::size_t elementsPerRun) {
  ElementReader reader(file, elementsPerRun);
  for (auto run = reader.NextRun(); !run.empty(); run = reader.NextRun()) {
    work(0, run);
    deliver(0, run);
  }
  const auto trailing = reader.TrailingBytes();
  return {reader.ElementsRead(), {trailing.begin(), trailing.end()}};
}

#ifndef _WIN32

// Two threads taking runs in turn as they come free, each reading its run at the
// run's own offset: the copy of a run is then in the cache of the thread that works
// on it. Runs are delivered in order; no run is taken more than RunSlots ahead of the
// one to deliver next, so memory stays bounded.
class TwoReaders {
 public:
  TwoReaders(const SystemFile& file, const RunCallback& work, std::size_t elementsPerRun)
      : file_(file),
        work_(work),
        runBytes_(std::max<std::size_t>(elementsPerRun, 1) * ElementSize) {
    for (Buffer& buffer : buffers_)
      buffer.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(runBytes_);
  }
  TwoReaders(const TwoReaders&) = delete;
  TwoReaders& operator=(const TwoReaders&) = delete;
  ~TwoReaders() { Stop(); }

  void Start() {
    helper_ = std::thread([this] { Help(); });
  }

  RunsRead Run(const RunCallback& deliver) {
    RunsRead read;
    for (std::uint64_t index = 0;; ++index) {
      Slot& slot = slots_[index % RunSlots];
      // Work on runs of our own until the one due is done.
      while (slot.done.load(std::memory_order_acquire) != index + 1) {
        if (!TakeAndWork(0)) Await(slot, index + 1);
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
      Signal();
    }
  }

  void Stop() {
    if (!helper_.joinable()) return;
    stopping_.store(true);
    Signal();
    helper_.join();
  }

 private:
  struct Slot {
    std::uint8_t* bytes = nullptr;  // one of the buffers of the thread that read the run
    std::size_t filled = 0;
    std::exception_ptr failure;
    std::atomic<std::uint64_t> done{0};  // the index of the run last done here, plus one
  };

  // Takes the next run, when there is one within reach, and reads and works on it.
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
        buffer.holds = index + 1;
        return buffer.bytes.get();
      }
    }
    std::terminate();  // cannot be: more runs in flight than slots
  }

  bool TakeAndWork(int thread) {
    std::uint64_t index = next_.load();
    do {
      if (index >= end_.load() || index >= delivered_.load(std::memory_order_acquire) + RunSlots)
        return false;
    } while (!next_.compare_exchange_weak(index, index + 1));
    Slot& slot = slots_[index % RunSlots];
    slot.failure = nullptr;
    slot.bytes = FreeBuffer(thread, index);
    try {
      slot.filled = file_.ReadAt({slot.bytes, runBytes_}, index * runBytes_);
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

  void Help() {
    while (!stopping_.load()) {
      if (TakeAndWork(1)) continue;
      const std::uint32_t seen = events_.load();
      if (stopping_.load() || next_.load() >= end_.load()) return;
      if (TakeAndWork(1)) continue;
      Sleep(seen);
    }
  }

  // Waits for the other thread to finish the run in `slot`.
  void Await(const Slot& slot, std::uint64_t done) {
    for (int i = 0; i < PausesBeforeSleep; ++i) {
      if (slot.done.load(std::memory_order_acquire) == done) return;
      Pause();
    }
    const std::uint32_t seen = events_.load();
    if (slot.done.load(std::memory_order_acquire) != done) Sleep(seen);
  }

  // Every change the other thread may wait for is counted, and a sleeper is woken.
  void Signal() {
    events_.fetch_add(1);
    events_.notify_all();
  }
  void Sleep(std::uint32_t seen) { events_.wait(seen); }

  const SystemFile& file_;
  const RunCallback& work_;
  const std::size_t runBytes_;
  std::array<Slot, RunSlots> slots_;
  std::array<Buffer, 2 * RunSlots> buffers_;
  std::atomic<std::uint64_t> next_{0};          // the next run to take
  std::atomic<std::uint64_t> delivered_{0};     // runs delivered
  std::atomic<std::uint64_t> end_{UINT64_MAX};  // no run from here on is taken
  std::atomic<std::uint32_t> events_{0};
  std::atomic<bool> stopping_{false};
  std::thread helper_;
};

#endif

}  // namespace

RunsRead WorkOnRuns(ByteSource& file, bool fromStart, const RunCallback& work,
                    const RunCallback& deliver, std::size_t elementsPerRun) {
#ifndef _WIN32
  auto* const system = dynamic_cast<SystemFile*>(&file);
  if (fromStart && system != nullptr && system->ReadOnceInOrder()) {
    TwoReaders readers(*system, work, elementsPerRun);
    try {
      readers.Start();
    } catch (const std::system_error&) {
      return WorkInOrder(file, work, deliver, elementsPerRun);  // no thread to be had
    }
    return readers.Run(deliver);
  }
#else
  (void)fromStart;
#endif
  return WorkInOrder(file, work, deliver, elementsPerRun);
}

void WriteAllOrDiskFull(SystemFile& file, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (file.WriteOnce(bytes) != bytes.size()) throw FileFailure(file.Name(), IoErrorDiskFull);
}

void WriteOutPacer::Wrote(SystemFile& file, std::uint64_t count) {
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
  WriteAllOrDiskFull(file_, run);
  pacer_.Wrote(file_, run.size());
}

}  // namespace welinor::cli
