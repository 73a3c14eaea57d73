// Speed of the element codec, of the Open and Save commands and of the key search
// over real files.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/commands.h"
#include "editor/file_key.h"
#include "editor/read_key.h"
#include "storage/element.h"
#include "storage/element_file.h"
#include "storage/key_cipher.h"
#include "tests/support/current_file_name.h"
#include "tests/support/fake_editor_view.h"
#include "tests/support/test_support.h"

namespace welinor {
namespace {

constexpr std::int32_t Key = 5926;
constexpr int ManyElements = 512;

std::vector<std::string> ManyLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < ManyElements; ++i)
    lines.push_back("Element " + std::to_string(i) +
                    ": Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1");
  return lines;
}

void BM_EncodeElement(benchmark::State& state) {
  const TElement plain = TextToElement("Twoje dane tekstowe element pierwszy (...)");
  for (auto _ : state) benchmark::DoNotOptimize(EncodeElement(plain, Key));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ElementSize));
}
BENCHMARK(BM_EncodeElement);

void BM_DecodeElement(benchmark::State& state) {
  const TElement stored =
      EncodeElement(TextToElement("Twoje dane tekstowe element pierwszy (...)"), Key);
  for (auto _ : state) benchmark::DoNotOptimize(ElementToText(DecodeElement(stored, Key)));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ElementSize));
}
BENCHMARK(BM_DecodeElement);

// The lines of ManyLines in a view without the text area's limit, so that every one
// of them is read and shown, and the file they go to in a folder of their own.
struct ManyLinesView {
  ManyLinesView() {
    view.limited = false;
    view.SetLines(ManyLines());
  }
  // Marks the run failed unless the file holds an element for each line, and counts them.
  void Finish(benchmark::State& state, const char* failure) const {
    if (std::filesystem::file_size(path) != ManyElements * ElementSize)
      state.SkipWithError(failure);
    state.SetItemsProcessed(state.iterations() * ManyElements);
  }

  const test::CurrentFileNameReset unbound;
  const test::TempDir dir;
  const std::string path = dir.File("many.dat");
  test::FakeEditorView view;
};

void BM_Open512Elements(benchmark::State& state) {
  ManyLinesView saved;
  saved.view.saveAnswers.push_back(saved.path);
  Zapisz1Click(saved.view);
  test::FakeEditorView view;
  view.limited = false;
  for (auto _ : state) {
    view.openAnswers.push_back(saved.path);
    Otwrz1Click(view);
  }
  if (view.LineCount() != ManyElements) state.SkipWithError("not every element was shown");
  state.SetItemsProcessed(state.iterations() * ManyElements);
}
BENCHMARK(BM_Open512Elements)->Unit(benchmark::kMicrosecond);

void BM_Save512LinesIntoANewFile(benchmark::State& state) {
  ManyLinesView many;
  for (auto _ : state) {
    BindFile({});
    many.view.saveAnswers.push_back(many.path);
    Zapisz1Click(many.view);
  }
  many.Finish(state, "not every line was saved");
}
BENCHMARK(BM_Save512LinesIntoANewFile)->Unit(benchmark::kMicrosecond);

// Save into the bound file writes in place and forces the data to disk.
void BM_Save512LinesIntoTheBoundFile(benchmark::State& state) {
  ManyLinesView many;
  many.view.saveAnswers.push_back(many.path);
  Zapisz1Click(many.view);
  for (auto _ : state) Zapisz1Click(many.view);
  many.Finish(state, "not every line was saved");
}
BENCHMARK(BM_Save512LinesIntoTheBoundFile)->Unit(benchmark::kMicrosecond);

// The same elements written in place as Save writes them, but released without
// forcing them to disk: what the sync costs is the difference to the bound Save.
void BM_Write512ElementsInPlaceWithoutTheSync(benchmark::State& state) {
  const ManyLinesView many;
  const test::FakeEditorView& view = many.view;
  ElementFile::Create(many.path).Close();
  for (auto _ : state) {
    ElementFile file = ElementFile::OpenExisting(many.path);
    for (std::size_t i = 0; i < view.LineCount(); ++i) {
      const TElement stored =
          EncodeElement(TextToElement(view.GetLine(i)), ReadKey(view.KeyText()));
      file.Seek(i);
      file.Write(stored);
    }
    file.Close();
  }
  many.Finish(state, "not every line was written");
}
BENCHMARK(BM_Write512ElementsInPlaceWithoutTheSync)->Unit(benchmark::kMicrosecond);

// The text area's limit ends Open long before the end of a file this size.
void BM_OpenOf1GiBFile(benchmark::State& state) {
  const test::TempDir dir;
  const std::string path = dir.File("huge.dat");
  test::WriteBytes(path, {});
  std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
  const test::CurrentFileNameReset unbound;
  test::FakeEditorView view;
  for (auto _ : state) {
    view.openAnswers.push_back(path);
    Otwrz1Click(view);
  }
  state.counters["lines"] = static_cast<double>(view.LineCount());
}
BENCHMARK(BM_OpenOf1GiBFile)->Unit(benchmark::kMicrosecond);

// The key search of a file handed to the editor, over a file of `bytes` bytes of
// lines of 20 to 240 bytes, as bench/cli_bench.sh makes them. Of a big file only the
// searched elements are written, the rest left sparse: the search never reads them.
void BM_FindKeyOfFile(benchmark::State& state) {
  const auto bytes = static_cast<std::uint64_t>(state.range(0));
  const std::uint64_t elements = bytes / ElementSize;
  const test::TempDir dir;
  const std::string path = dir.File("search.dat");
  {
    const char* const words[] = {
        "Za\xBF\xF3\xB3\xE6", "g\xEA\x9Cl\xB9", "ja\x9F\xF1", "Twoje", "dane",
        "tekstowe",           "element",        "(...)",      "itd..."};
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t i = 0; i < std::min(elements, 2 * SearchedElements); ++i) {
      std::string line = std::to_string(i);
      for (std::size_t w = i % 9; line.size() < 20 + (i * 37) % 220; w = (w + 1) % 9)
        line += std::string(" ") + words[w];
      const TElement stored = EncodeElement(TextToElement(line), Key);
      out.write(reinterpret_cast<const char*>(stored.data()), ElementSize);
    }
  }
  std::filesystem::resize_file(path, bytes);
  // The first search also works out every key's keystream, once for the process.
  const auto start = std::chrono::steady_clock::now();
  const bool found = FindFileKey(path) == Key;
  state.counters["first_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (auto _ : state) benchmark::DoNotOptimize(FindFileKey(path));
  if (!found) state.SkipWithError("the key was not found");
  state.counters["searched"] = static_cast<double>(std::min(elements, SearchedElements));
}
BENCHMARK(BM_FindKeyOfFile)
    ->Arg(std::int64_t{1} << 20)
    ->Arg(std::int64_t{1} << 30)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
}  // namespace welinor

BENCHMARK_MAIN();
