// The key search against the full search it stands in for: the same keys, intact
// counts and zero fill over any elements, in runs of any size added in any order,
// and a search that claims to be settled keeps its key to the end.
//
// Input: records of a mode byte, two bytes of key and the element's bytes. Mode bit
// 0 takes the bytes as a stored element; otherwise they are a plain element's start,
// cut at a length the mode picks (1021 to 1025 when bit 1 is set), zeros after, and
// enciphered under the key, so that whole files of intact lines come up often.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "editor/key_search.h"
#include "editor/read_key.h"
#include "fuzz/fuzz_check.h"
#include "storage/element.h"
#include "storage/key_cipher.h"
#include "tests/support/full_key_search.h"

namespace {

using welinor::ElementSize;
using welinor::KeyScore;
using welinor::KeySearch;
using welinor::TElement;

std::vector<std::uint8_t> ElementsOf(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t KeyCount = welinor::LastFieldKey - welinor::FirstFieldKey + 1;
  std::vector<std::uint8_t> elements;
  std::size_t at = 0;
  while (at + 3 <= size && elements.size() < 64 * ElementSize) {
    const std::uint8_t mode = data[at];
    const auto key = static_cast<std::int32_t>(welinor::FirstFieldKey +
                                               (data[at + 1] | data[at + 2] << 8) % KeyCount);
    at += 3;
    // The element's bytes end at the next 0xFF 0xFE or at the input's end.
    std::size_t end = at;
    while (end < size && !(data[end] == 0xFF && end + 1 < size && data[end + 1] == 0xFE)) ++end;
    TElement element{};
    std::copy_n(data + at, std::min(end - at, ElementSize), element.begin());
    at = std::min(size, end + 2);
    if ((mode & 1) == 0) {
      const std::size_t length =
          (mode & 2) != 0 ? ElementSize - (mode >> 2) % 5 : (mode >> 2) * 16u;
      std::fill(element.begin() + static_cast<std::ptrdiff_t>(std::min(length, ElementSize)),
                element.end(), 0);
      element = welinor::EncodeElement(element, key);
    }
    elements.insert(elements.end(), element.begin(), element.end());
  }
  return elements;
}

bool Same(const std::vector<KeyScore>& a, const std::vector<KeyScore>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.key == y.key && x.intact == y.intact && x.zeroFill == y.zeroFill;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> elements = ElementsOf(data, size);
  const std::span<const std::uint8_t> all(elements);
  const std::size_t count = elements.size() / ElementSize;
  const std::vector<KeyScore> expected = welinor::test::FullKeySearch(all);

  // Element by element, as the editor adds them, watching for a settled search.
  KeySearch search;
  std::vector<KeyScore> settledFits;
  for (std::size_t i = 0; i < count; ++i) {
    search.Add(all.subspan(i * ElementSize, ElementSize));
    if (settledFits.empty() && search.Settled(count - i - 1)) settledFits = search.Fits();
  }
  welinor::fuzz::Require(Same(search.Fits(), expected), "element by element: not the full search");
  welinor::fuzz::Require(search.Elements() == count, "elements miscounted");
  if (!settledFits.empty()) {
    welinor::fuzz::Require(expected.front().key == settledFits.front().key,
                           "settled, and the key changed afterwards");
    welinor::fuzz::Require(!KeySearch::TooSmallToTell(expected, count),
                           "settled, and the key could not be told afterwards");
  }
  const bool told = !expected.empty() && !KeySearch::TooSmallToTell(expected, count);
  welinor::fuzz::Require(search.Settled(0) == told, "settled with nothing to come is not told");

  // In runs of a size the input picks, their tallies added last first.
  const std::size_t run = (size == 0 ? 1 : data[size - 1] % 7 + 1) * ElementSize;
  KeySearch runs;
  std::vector<welinor::KeyTally> tallies;
  for (std::size_t start = 0; start < elements.size(); start += run) {
    tallies.emplace_back();
    // Tallied by the first search, whose streams are made already: Tally changes nothing.
    search.Tally(all.subspan(start, std::min(run, elements.size() - start)), tallies.back());
  }
  for (auto tally = tallies.rbegin(); tally != tallies.rend(); ++tally) runs.Add(*tally);
  welinor::fuzz::Require(Same(runs.Fits(), expected), "in runs: not the full search");
  return 0;
}
