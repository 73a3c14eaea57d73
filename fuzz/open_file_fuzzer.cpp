// Any element file opened through the Open command into the in-memory main window
// with the real text area limit, then saved back and opened again.
//
// The input is the file's plain content: each whole element is enciphered with the
// key before the file is written, and a trailing partial element is written as it
// is. Since the cipher is a bijection this still reaches every possible file, and
// the mutator sees zeros and line breaks directly instead of through the keystream.
//
// Properties:
// - Open and Save never fail on a readable file with a valid key, but for a Save
//   of more lines than Open showed elements (one holding CR LF shows as two) while
//   the file holds more: that would write over an element never shown, and writes
//   nothing;
// - the text area holds at most the limit, and only whole elements, in file order,
//   each followed by its line break where that fits;
// - no element that would still fit whole is left out;
// - with no CR LF inside any shown text, the lines are exactly those texts;
// - Save rewrites elements 0 .. line count - 1 with the lines and nothing else, so a
//   file whose shown elements are all plain lines (zero after the text) without
//   CR LF comes back byte for byte;
// - opening the saved file shows the saved lines first.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "editor/commands.h"
#include "editor/text_limit.h"
#include "fuzz/fuzz_check.h"
#include "storage/element.h"
#include "storage/key_cipher.h"
#include "tests/support/current_file_name.h"
#include "tests/support/fake_editor_view.h"
#include "tests/support/test_support.h"

namespace {

using welinor::ElementSize;
using welinor::TElement;
using welinor::TextAreaLimit;
using welinor::fuzz::Fail;
using welinor::fuzz::Require;
using welinor::test::Bytes;
using welinor::test::ReadBytes;
using welinor::test::WriteBytes;

constexpr std::string_view KeyText = "5926";
constexpr std::int32_t Key = 5926;
constexpr std::string_view Break = "\r\n";

std::filesystem::path ScratchFolder;
std::string FilePath;

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(ScratchFolder, ignored);
}

TElement ElementAt(const Bytes& bytes, std::size_t index) {
  TElement element{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(index * ElementSize), ElementSize,
              element.begin());
  return element;
}

void PutElement(Bytes& bytes, std::size_t index, const TElement& element) {
  const std::size_t offset = index * ElementSize;
  if (bytes.size() < offset + ElementSize) bytes.resize(offset + ElementSize);
  std::copy(element.begin(), element.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

template <typename Body>
void MustSucceed(const char* what, Body body) {
  try {
    body();
  } catch (const std::exception& error) {
    Fail(std::string(what) + " failed: " + error.what());
  }
}

std::vector<std::string> OpenFile(welinor::test::FakeEditorView& view) {
  view.key = std::string(KeyText);
  view.openAnswers.assign(1, FilePath);
  MustSucceed("Open", [&] { welinor::Otwrz1Click(view); });
  return view.Lines();
}

// Checks that `shown` is elements 0 .. k-1 whole with their breaks where they fit,
// and returns k.
std::size_t ShownElements(const std::string& shown, const std::vector<std::string>& texts) {
  std::size_t at = 0;
  std::size_t count = 0;
  while (at < shown.size()) {
    Require(count < texts.size(), "text beyond the last element");
    const std::string& text = texts[count];
    if (shown.compare(at, text.size(), text) != 0)
      Fail("element " + std::to_string(count) + " not shown whole");
    at += text.size();
    if (at + Break.size() <= TextAreaLimit) {
      if (shown.compare(at, Break.size(), Break) != 0)
        Fail("no line break after element " + std::to_string(count));
      at += Break.size();
    } else {
      // Without its break only a text can show, and only something that ends in a
      // break of its own can follow it.
      Require(!text.empty(), "empty element shown without its break");
      if (at != shown.size() && !std::string_view(shown).substr(0, at).ends_with(Break))
        Fail("element " + std::to_string(count) + " joined by the next one");
    }
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/welinor-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed");
  ScratchFolder = pattern;
  FilePath = (ScratchFolder / "fuzz.dat").string();
  std::atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const welinor::test::CurrentFileNameReset unbound;
  const Bytes plainFile(data, data + size);
  const std::size_t elementCount = size / ElementSize;
  Bytes file = plainFile;
  std::vector<std::string> texts;
  std::vector<bool> plainLine;  // element i is exactly TextToElement of its text
  for (std::size_t i = 0; i < elementCount; ++i) {
    const TElement plain = ElementAt(plainFile, i);
    PutElement(file, i, welinor::EncodeElement(plain, Key));
    texts.push_back(welinor::ElementToText(plain));
    plainLine.push_back(welinor::TextToElement(texts.back()) == plain);
  }
  WriteBytes(FilePath, file);

  welinor::test::FakeEditorView view;
  const std::vector<std::string> lines = OpenFile(view);
  Require(welinor::CurrentFileName == FilePath, "file not bound");
  const std::string shown = view.text;
  Require(shown.size() <= TextAreaLimit, "text area holds more than the limit");

  const std::size_t shownCount = ShownElements(shown, texts);
  if (shownCount < texts.size()) {
    const std::string& next = texts[shownCount];
    const bool endsWithBreak = shown.empty() || shown.ends_with(Break);
    const std::size_t needed = next.empty() ? Break.size() : next.size();
    if (endsWithBreak && shown.size() + needed <= TextAreaLimit)
      Fail("element " + std::to_string(shownCount) + " fits whole but is not shown");
  }

  bool breakInside = false;
  bool allPlain = true;
  for (std::size_t i = 0; i < shownCount; ++i) {
    breakInside = breakInside || texts[i].find(Break) != std::string::npos;
    allPlain = allPlain && plainLine[i];
  }
  if (!breakInside) {
    Require(lines == std::vector<std::string>(texts.begin(),
                                              texts.begin() + static_cast<long>(shownCount)),
            "lines differ from the shown elements");
  }

  if (lines.size() > shownCount && elementCount > shownCount) {
    try {
      welinor::Zapisz1Click(view);
      Fail("Save wrote over an element Open did not show");
    } catch (const welinor::ReplacementRefused&) {
    }
    Require(ReadBytes(FilePath) == file, "a refused Save changed the file");
    return 0;
  }
  MustSucceed("Save", [&] { welinor::Zapisz1Click(view); });
  Require(view.saveDialogs == 0, "Save into the bound file asked for a name");
  Bytes expected = file;
  for (std::size_t i = 0; i < lines.size(); ++i)
    PutElement(expected, i, welinor::EncodeElement(welinor::TextToElement(lines[i]), Key));
  const Bytes saved = ReadBytes(FilePath);
  Require(saved == expected, "Save wrote something other than the lines");
  if (!breakInside && allPlain) Require(saved == file, "Save changed a file it showed whole");

  welinor::test::FakeEditorView again;
  const std::vector<std::string> reopened = OpenFile(again);
  Require(
      reopened.size() >= lines.size() && std::equal(lines.begin(), lines.end(), reopened.begin()),
      "the saved lines do not open again");

  return 0;
}
