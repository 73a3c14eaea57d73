// Speed of the element codec and of the Open and Save commands over real files.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/commands.h"
#include "editor/read_key.h"
#include "storage/element.h"
#include "storage/element_file.h"
#include "storage/key_cipher.h"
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

// Without the text area's limit, so every one of the elements is read and shown.
void BM_Open512Elements(benchmark::State& state) {
  const test::TempDir dir;
  const std::string path = dir.File("many.dat");
  {
    test::FakeEditorView view;
    view.limited = false;
    view.SetLines(ManyLines());
    view.saveAnswers.push_back(path);
    Zapisz1Click(view);
  }
  test::FakeEditorView view;
  view.limited = false;
  for (auto _ : state) {
    view.openAnswers.push_back(path);
    Otwrz1Click(view);
  }
  CurrentFileName.clear();
  if (view.LineCount() != ManyElements) state.SkipWithError("not every element was shown");
  state.SetItemsProcessed(state.iterations() * ManyElements);
}
BENCHMARK(BM_Open512Elements)->Unit(benchmark::kMicrosecond);

void BM_Save512LinesIntoANewFile(benchmark::State& state) {
  const test::TempDir dir;
  const std::string path = dir.File("many.dat");
  test::FakeEditorView view;
  view.limited = false;
  view.SetLines(ManyLines());
  for (auto _ : state) {
    CurrentFileName.clear();
    view.saveAnswers.push_back(path);
    Zapisz1Click(view);
  }
  CurrentFileName.clear();
  if (std::filesystem::file_size(path) != ManyElements * ElementSize)
    state.SkipWithError("not every line was saved");
  state.SetItemsProcessed(state.iterations() * ManyElements);
}
BENCHMARK(BM_Save512LinesIntoANewFile)->Unit(benchmark::kMicrosecond);

// Save into the bound file writes in place and forces the data to disk.
void BM_Save512LinesIntoTheBoundFile(benchmark::State& state) {
  const test::TempDir dir;
  const std::string path = dir.File("many.dat");
  test::FakeEditorView view;
  view.limited = false;
  view.SetLines(ManyLines());
  view.saveAnswers.push_back(path);
  Zapisz1Click(view);
  for (auto _ : state) Zapisz1Click(view);
  CurrentFileName.clear();
  if (std::filesystem::file_size(path) != ManyElements * ElementSize)
    state.SkipWithError("not every line was saved");
  state.SetItemsProcessed(state.iterations() * ManyElements);
}
BENCHMARK(BM_Save512LinesIntoTheBoundFile)->Unit(benchmark::kMicrosecond);

// The same elements written in place as Save writes them, but released without
// forcing them to disk: what the sync costs is the difference to the bound Save.
void BM_Write512ElementsInPlaceWithoutTheSync(benchmark::State& state) {
  const test::TempDir dir;
  const std::string path = dir.File("many.dat");
  test::FakeEditorView view;
  view.limited = false;
  view.SetLines(ManyLines());
  ElementFile::Create(path).Close();
  for (auto _ : state) {
    ElementFile file = ElementFile::OpenExisting(path);
    for (std::size_t i = 0; i < view.LineCount(); ++i) {
      const TElement stored =
          EncodeElement(TextToElement(view.GetLine(i)), ReadKey(view.KeyText()));
      file.Seek(i);
      file.Write(stored);
    }
    file.Close();
  }
  if (std::filesystem::file_size(path) != ManyElements * ElementSize)
    state.SkipWithError("not every line was written");
  state.SetItemsProcessed(state.iterations() * ManyElements);
}
BENCHMARK(BM_Write512ElementsInPlaceWithoutTheSync)->Unit(benchmark::kMicrosecond);

// The text area's limit ends Open long before the end of a file this size.
void BM_OpenOf1GiBFile(benchmark::State& state) {
  const test::TempDir dir;
  const std::string path = dir.File("huge.dat");
  test::WriteBytes(path, {});
  std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
  test::FakeEditorView view;
  for (auto _ : state) {
    view.openAnswers.push_back(path);
    Otwrz1Click(view);
  }
  CurrentFileName.clear();
  state.counters["lines"] = static_cast<double>(view.LineCount());
}
BENCHMARK(BM_OpenOf1GiBFile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace welinor

BENCHMARK_MAIN();
