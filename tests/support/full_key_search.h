#pragma once

#include "tests/support/test_only.h"

// The key search done the long way, as a reference for KeySearch: every key that
// ends an element in its zero deciphers the whole element, and the scores come from
// those fills alone.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "editor/key_search.h"
#include "editor/read_key.h"
#include "storage/element.h"
#include "storage/key_cipher.h"

namespace welinor::test {

// Every key's scores over the whole elements of `elements`, ranked as KeySearch::Fits
// ranks them.
inline std::vector<KeyScore> FullKeySearch(std::span<const std::uint8_t> elements) {
  static const std::vector<KeyStream> streams = [] {
    std::vector<KeyStream> made;
    for (std::int32_t key = FirstFieldKey; key <= LastFieldKey; ++key) made.emplace_back(key);
    return made;
  }();
  std::vector<KeyScore> scores(streams.size());
  for (std::size_t i = 0; i < scores.size(); ++i)
    scores[i].key = FirstFieldKey + static_cast<std::int32_t>(i);
  std::vector<std::pair<std::size_t, std::uint64_t>> found;
  for (std::size_t start = 0; elements.size() - start >= ElementSize; start += ElementSize) {
    found.clear();
    std::uint64_t most = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
      const std::uint64_t fill = streams[i].ZeroFill(elements.data() + start);
      if (fill == 0) continue;
      found.push_back({i, fill});
      most = std::max(most, fill);
    }
    // Fills short of the longest by a telling margin are the chance of shared last shifts.
    const std::uint64_t least = most >= MinTellingFill ? most - (MinTellingFill - 1) : 1;
    for (const auto& [i, fill] : found) {
      if (fill < least) continue;
      ++scores[i].intact;
      scores[i].zeroFill += fill;
    }
  }
  std::erase_if(scores, [](const KeyScore& score) { return score.intact == 0; });
  std::sort(scores.begin(), scores.end(), [](const KeyScore& a, const KeyScore& b) {
    if (a.intact != b.intact) return a.intact > b.intact;
    if (a.zeroFill != b.zeroFill) return a.zeroFill > b.zeroFill;
    return a.key < b.key;
  });
  return scores;
}

}  // namespace welinor::test
