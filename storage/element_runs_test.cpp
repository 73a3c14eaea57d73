#include "storage/element_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "storage/io_error.h"
#include "storage/key_cipher.h"
#include "storage/native_file.h"
#include "storage/native_stream.h"
#include "tests/support/string_source.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

namespace welinor {
namespace {

using test::StringSource;

std::vector<std::uint8_t> AsBytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

struct ReadBack {
  std::string whole;
  std::string trailing;
  std::uint64_t count;
};

ReadBack ReadAll(const std::string& file, std::size_t perRun, std::size_t step) {
  StringSource source(file, step);
  ElementReader reader(source, perRun);
  ReadBack back;
  for (auto run = reader.NextRun(); !run.empty(); run = reader.NextRun()) {
    EXPECT_EQ(run.size() % ElementSize, 0u);
    EXPECT_LE(run.size(), perRun * ElementSize);
    back.whole.append(run.begin(), run.end());
  }
  const auto trailing = reader.TrailingBytes();
  back.trailing.assign(trailing.begin(), trailing.end());
  back.count = reader.ElementsRead();
  return back;
}

TEST(ElementReaderTest, HandsOutWholeElementsAndKeepsTheTrailingBytesApart) {
  std::string file;
  for (int i = 0; i < 5 * 1025 + 3; ++i) file += static_cast<char>(i * 7);
  struct Case {
    std::size_t size;
    std::uint64_t count;
  };
  for (const auto& c : {Case{0, 0}, Case{1024, 0}, Case{1025, 1}, Case{2051, 2}, Case{5 * 1025, 5},
                        Case{5 * 1025 + 3, 5}}) {
    const std::string part = file.substr(0, c.size);
    for (const std::size_t perRun : {std::size_t{1}, std::size_t{2}, ElementsPerRun}) {
      for (const std::size_t step : {std::size_t{100}, std::string::npos}) {
        const ReadBack back = ReadAll(part, perRun, step);
        EXPECT_EQ(back.count, c.count) << c.size;
        EXPECT_EQ(back.whole, part.substr(0, c.count * ElementSize)) << c.size;
        EXPECT_EQ(back.trailing, part.substr(c.count * ElementSize)) << c.size;
      }
    }
  }
}

// Gives `good` bytes, then fails the way a disk does.
class FailingSource : public SequentialSource {
 public:
  explicit FailingSource(std::size_t good) : good_(good) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    if (at_ == good_) throw std::runtime_error("disk.dat: I/O error 5.");
    const std::size_t count = std::min(buffer.size(), good_ - at_);
    std::fill_n(buffer.data(), count, std::uint8_t{7});
    at_ += count;
    return count;
  }
  const std::string& Name() const override { return name_; }

 private:
  std::size_t good_;
  std::size_t at_ = 0;
  std::string name_ = "disk.dat";
};

// A failure comes after every run read before it, and only then.
TEST(ElementReaderTest, AFailureComesAfterTheRunsReadBeforeIt) {
  for (const std::size_t good :
       {std::size_t{0}, std::size_t{1025}, std::size_t{3000}, std::size_t{2 * 1025 * 40}}) {
    FailingSource source(good);
    ElementReader reader(source, 2);
    std::uint64_t elements = 0;
    try {
      for (auto run = reader.NextRun(); !run.empty(); run = reader.NextRun())
        elements += run.size() / ElementSize;
      ADD_FAILURE() << "no failure after " << good;
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "disk.dat: I/O error 5.");
    }
    EXPECT_EQ(elements, good / (2 * ElementSize) * 2) << good;
    EXPECT_TRUE(reader.NextRun().empty());
  }
}

TEST(ElementReaderTest, CanBeLeftBeforeTheEnd) {
  const std::string file(300 * ElementSize, 'x');
  for (const std::size_t taken : {0, 1, 5}) {
    StringSource source(file, 999);
    ElementReader reader(source, 3);
    for (std::size_t i = 0; i < taken; ++i) EXPECT_EQ(reader.NextRun().size(), 3 * ElementSize);
  }
}

#ifndef _WIN32

// A pipe is read no further than asked: reading on would wait for its writer, here
// for ever, and the reader could never be left.
TEST(ElementReaderTest, APipeIsReadOnlyAsFarAsAsked) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string run(2 * ElementSize, 'p');
  ASSERT_EQ(::write(ends[1], run.data(), run.size()), static_cast<ssize_t>(run.size()));
  {
    NativeFile pipeFile = NativeFile::OpenReadOnly("/dev/fd/" + std::to_string(ends[0]));
    NativeStream pipe(pipeFile);
    ElementReader reader(pipe, 2);
    EXPECT_EQ(reader.NextRun().size(), run.size());
    // Time for a thread reading ahead, were there one, to be waiting on the pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

#endif  // _WIN32

// Every run is worked on and then delivered in the file's order, from a file read by
// two threads or more and from any other source alike; work's changes reach deliver.
class WorkOnRunsTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  ReadBack WorkOn(SequentialSource& source, std::size_t perRun, int threads = 2) {
    std::array<std::string, RunSlots> worked;  // each slot's run as work left it
    ReadBack back;
    const ReadTally read = WorkOnRuns(
        source,
        [&](std::size_t slot, std::span<std::uint8_t> run) {
          EXPECT_LT(slot, RunSlots);
          EXPECT_LE(run.size(), perRun * ElementSize);
          for (auto& byte : run) byte = static_cast<std::uint8_t>(byte + 1);
          worked[slot].assign(run.begin(), run.end());
        },
        [&](std::size_t slot, std::span<std::uint8_t> run) {
          EXPECT_EQ(std::string(run.begin(), run.end()), worked[slot]);
          for (auto& byte : run) byte = static_cast<std::uint8_t>(byte - 1);
          back.whole.append(run.begin(), run.end());
        },
        perRun, threads);
    back.trailing.assign(read.trailing.begin(), read.trailing.end());
    back.count = read.elements;
    return back;
  }
};

TEST_F(WorkOnRunsTest, DeliversEveryWholeElementInOrder) {
  std::string file;
  for (int i = 0; i < 100 * 1025 + 3; ++i) file += static_cast<char>(i * 7 + i / 1025);
  // A hundred runs of one element are enough for the threads that start late.
  for (const std::size_t count : {0, 1, 3, 40, 100}) {
    for (const std::size_t extra : {0, 3}) {
      const std::string part = file.substr(0, count * ElementSize + extra);
      const std::string path = dir.File("in.dat");
      test::WriteBytes(path, {part.begin(), part.end()});
      // Runs of one make many more runs than slots.
      for (const std::size_t perRun : {std::size_t{1}, std::size_t{3}, ElementsPerRun}) {
        StringSource string(part, 100);
        const ReadBack back = WorkOn(string, perRun);
        EXPECT_EQ(back.count, count) << part.size() << " " << perRun;
        EXPECT_EQ(back.whole, part.substr(0, count * ElementSize)) << part.size();
        EXPECT_EQ(back.trailing, part.substr(count * ElementSize)) << part.size();
        for (const int threads : {2, 3, MostReadingThreads}) {
          NativeFile openedFile = NativeFile::OpenReadOnly(path);
          NativeStream opened(openedFile);
          const ReadBack read = WorkOn(opened, perRun, threads);
          EXPECT_EQ(read.count, count) << part.size() << " " << perRun << " " << threads;
          EXPECT_EQ(read.whole, back.whole) << part.size() << " " << threads;
          EXPECT_EQ(read.trailing, back.trailing) << part.size() << " " << threads;
        }
      }
    }
  }
}

// A regular file shared with other programs, standard input above all, is read from
// where reading in order had got to, and left where this reading ended.
TEST_F(WorkOnRunsTest, AFileIsReadFromItsPositionAndLeftAfterWhatWasRead) {
  std::string file;
  for (int i = 0; i < 20 * 1025 + 500; ++i) file += static_cast<char>(i * 13 + i / 1025);
  const std::string path = dir.File("in.dat");
  test::WriteBytes(path, {file.begin(), file.end()});
  for (const std::size_t skipped : {std::size_t{0}, std::size_t{7}, 3 * ElementSize}) {
    for (const std::size_t perRun : {std::size_t{1}, std::size_t{4}}) {
      NativeFile openedFile = NativeFile::OpenReadOnly(path);
      NativeStream opened(openedFile);
      std::vector<std::uint8_t> before(skipped);
      ASSERT_EQ(ReadFull(opened, before), skipped);
      const std::string rest = file.substr(skipped);
      const std::uint64_t count = rest.size() / ElementSize;
      const ReadBack back = WorkOn(opened, perRun);
      EXPECT_EQ(back.count, count) << skipped;
      EXPECT_EQ(back.whole, rest.substr(0, count * ElementSize)) << skipped;
      EXPECT_EQ(back.trailing, rest.substr(count * ElementSize)) << skipped;
      std::uint8_t after = 0;
      EXPECT_EQ(opened.Read({&after, 1}), 0u) << skipped;
    }
  }
}

// A failure thrown by work on one run comes when that run is due, after every run
// before it was delivered; one thrown by deliver ends the work there.
TEST_F(WorkOnRunsTest, AFailureComesWhenItsRunIsDue) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < 100; ++i)
    bytes.insert(bytes.end(), ElementSize, static_cast<std::uint8_t>(i));
  const std::string path = dir.File("in.dat");
  test::WriteBytes(path, bytes);
  // Element 80 fails after the threads that start late have started.
  for (const int failing : {12, 80}) {
    for (const bool inWork : {true, false}) {
      for (const int threads : {2, MostReadingThreads}) {
        NativeFile native = NativeFile::OpenReadOnly(path);
        NativeStream file(native);
        std::vector<int> delivered;
        try {
          WorkOnRuns(
              file,
              [&](std::size_t, std::span<std::uint8_t> run) {
                if (inWork && run[0] == failing) throw std::runtime_error("that element");
              },
              [&](std::size_t, std::span<std::uint8_t> run) {
                if (!inWork && run[0] == failing) throw std::runtime_error("that element");
                delivered.push_back(run[0]);
              },
              1, threads);
          ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& failure) {
          EXPECT_STREQ(failure.what(), "that element");
        }
        std::vector<int> before(static_cast<std::size_t>(failing));
        for (int i = 0; i < failing; ++i) before[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(delivered, before) << failing << " " << inWork << " " << threads;
      }
    }
  }
}

class ElementWriterTest : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(ElementWriterTest, StoresEachElementAsTheCipherDoes) {
  const std::string path = dir.File("out.dat");
  {
    test::WriteBytes(path, {});
    NativeFile native = NativeFile::OpenReadWrite(path);
    NativeStream file(native);
    ElementWriter writer(file, -12, 2);  // runs of two: five elements make three writes
    for (const char* line : {"a", "", "b\xFF", "cc", "ddd"}) {
      const auto element = writer.NextPlain();
      std::copy_n(line, std::char_traits<char>::length(line), element.begin());
    }
    writer.Flush();
    native.Close();
  }
  EXPECT_EQ(AsText(test::ReadBytes(path)), test::StoredFile({"a", "", "b\xFF", "cc", "ddd"}, -12));
}

// Whatever the cuts between the calls, the file holds every byte given, the zeros
// left out as holes included.
TEST_F(ElementWriterTest, SparseWriterKeepsEveryByteWhereverTheCallsCut) {
  constexpr std::size_t Block = SparseWriter::BlockSize;
  std::string bytes(5 * Block + 100, '\0');
  bytes[10] = 'a';              // data in the first block
  bytes[3 * Block - 1] = 'b';   // in the third block's last byte
  bytes[5 * Block + 99] = 'c';  // in the cut last block
  const std::string endsInZeros = bytes.substr(0, 5 * Block);
  for (const std::string* content : {&std::as_const(bytes), &endsInZeros}) {
    for (const std::size_t step :
         {std::size_t{1}, std::size_t{1000}, Block - 1, Block, Block + 1, content->size()}) {
      const std::string path = dir.File("sparse");
      test::WriteBytes(path, {});
      {
        NativeFile native = NativeFile::OpenReadWrite(path);
        NativeStream file(native);
        SparseWriter writer(file);
        for (std::size_t at = 0; at < content->size(); at += step)
          writer.Write(AsBytes(std::string_view(*content).substr(at, step)));
        writer.Finish();
      }
      EXPECT_EQ(AsText(test::ReadBytes(path)), *content) << step;
    }
  }
}

}  // namespace
}  // namespace welinor
