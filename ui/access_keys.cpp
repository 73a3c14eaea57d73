#include "ui/access_keys.h"

#include <cstddef>
#include <optional>
#include <set>

#include "storage/utf8.h"

namespace welinor {

namespace {

constexpr char Marker = '&';

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A key as compared: the character's bytes, an ASCII letter in lower case.
std::string KeyOf(const std::string& caption, std::size_t at) {
  std::string key = caption.substr(at, DecodeUtf8(caption, at).length);
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] + 32);
  return key;
}

// Position of the "&" that marks the caption's own key, if it has one.
std::optional<std::size_t> OwnMarker(const std::string& caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != Marker) continue;
    if (caption[i + 1] != Marker) return i;
    ++i;  // "&&" stands for "&"
  }
  return std::nullopt;
}

bool TakesNoKey(const std::string& caption) { return caption.empty() || caption == "-"; }

}  // namespace

std::vector<std::string> WithAccessKeys(const std::vector<std::string>& captions) {
  std::vector<std::string> result = captions;
  std::set<std::string> taken;
  std::vector<bool> keyed(result.size(), false);

  for (std::size_t n = 0; n < result.size(); ++n) {
    std::string& caption = result[n];
    if (TakesNoKey(caption)) continue;
    const auto marker = OwnMarker(caption);
    if (!marker) continue;
    if (taken.insert(KeyOf(caption, *marker + 1)).second) {
      keyed[n] = true;
    } else {
      caption.erase(*marker, 1);  // an earlier caption has the key; this one gets another
    }
  }

  for (std::size_t n = 0; n < result.size(); ++n) {
    std::string& caption = result[n];
    if (keyed[n] || TakesNoKey(caption)) continue;
    for (std::size_t i = 0; i < caption.size();) {
      if (caption[i] == Marker && i + 1 < caption.size() && caption[i + 1] == Marker) {
        i += 2;
        continue;
      }
      if (IsAsciiLetterOrDigit(caption[i]) && taken.insert(KeyOf(caption, i)).second) {
        caption.insert(i, 1, Marker);
        break;
      }
      i += DecodeUtf8(caption, i).length;  // bytes that are no UTF-8 never hide a letter
    }
  }
  return result;
}

}  // namespace welinor
