#include "cli/element_io.h"

#include <algorithm>
#include <cstring>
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

void WriteStored(SystemFile& file, std::span<const std::uint8_t> bytes) {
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
  pacer_.Wrote(file_, run.size());
}

}  // namespace welinor::cli
