#include "cli/key_choice.h"

#include <algorithm>
#include <cstring>

#include "cli/failure.h"
#include "editor/read_key.h"
#include "storage/element.h"
#include "storage/key_cipher.h"

namespace welinor::cli {

namespace {

constexpr std::size_t HeldBytes = SearchedElements * ElementSize;

}  // namespace

HeldStart::HeldStart(ByteSource& source) : source_(source), start_(HeldBytes) {
  if (RandomAccessSource* file = source_.RandomAccess()) {
    const std::uint64_t position = file->Position();
    start_.resize(file->ReadAt(start_, position));
    // Windows moves the position of reading along.
    file->SetPosition(position);
    again_ = true;
  } else {
    start_.resize(ReadFull(source_, start_));
  }
}

std::span<const std::uint8_t> HeldStart::Elements() const {
  return std::span(start_).first(start_.size() / ElementSize * ElementSize);
}

std::size_t HeldStart::Read(std::span<std::uint8_t> buffer) {
  if (again_ || handedOut_ == start_.size()) return source_.Read(buffer);
  const std::size_t count = std::min(buffer.size(), start_.size() - handedOut_);
  std::memcpy(buffer.data(), start_.data() + handedOut_, count);
  handedOut_ += count;
  return count;
}

RandomAccessSource* HeldStart::RandomAccess() { return again_ ? source_.RandomAccess() : nullptr; }

KeyVerdict JudgeKeysOf(std::span<const std::uint8_t> elements) {
  KeySearch search;
  search.Add(elements);
  return JudgeKeys(search);
}

std::string DoubtText(const KeyVerdict& verdict) {
  switch (verdict.doubt) {
    case KeyDoubt::None:
      return "key " + std::to_string(*verdict.key) + " is clearly best";
    case KeyDoubt::NoElements:
      return "no whole element, so every key fits";
    case KeyDoubt::NoFit:
      return "no key from " + std::to_string(FirstFieldKey) + " to " +
             std::to_string(LastFieldKey) + " makes any element look intact";
    case KeyDoubt::Tie:
      return "keys " + std::to_string(verdict.fits[0].key) + " and " +
             std::to_string(verdict.fits[1].key) + " make as many elements look intact";
    case KeyDoubt::LittleFill:
      break;
  }
  return "too little zero fill to tell keys apart";
}

std::optional<std::int32_t> ChooseKey(std::span<const std::uint8_t> start,
                                      std::optional<std::int32_t> given, const std::string& name,
                                      const std::string& option) {
  if (start.empty()) return std::nullopt;
  if (given) return given;
  const KeyVerdict verdict = JudgeKeysOf(start);
  if (verdict.key) return verdict.key;
  throw Failure(name + ": no key stands out, " + DoubtText(verdict) +
                "; nothing was done; give the key with " + option +
                " (find-key lists those that fit)");
}

bool AnyIntact(std::span<const std::uint8_t> elements, std::int32_t key) {
  const KeyStream stream(key);
  const bool searched = key >= FirstFieldKey && key <= LastFieldKey;
  for (std::size_t start = 0; start < elements.size(); start += ElementSize) {
    if (stream.ZeroFill(elements.data() + start) == 0) continue;
    if (!searched) return true;
    // A wrong key ends about one element in 127 in a zero by chance; the search tells
    // that from the key that wrote it, which ends it in many. Asked only then, it
    // costs a listing under the right key nothing.
    KeySearch search;
    search.Add(elements.subspan(start, ElementSize));
    for (const KeyScore& fit : search.Fits())
      if (fit.key == key) return true;
  }
  return false;
}

}  // namespace welinor::cli
