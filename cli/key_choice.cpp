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

HeldStart::HeldStart(ByteSource& source, std::size_t elements)
    : source_(source),
      start_(std::make_unique_for_overwrite<std::uint8_t[]>(HeldBytes)),
      again_(source.RandomAccess() != nullptr) {
  HoldUpTo(std::min<std::size_t>(elements, SearchedElements) * ElementSize);
}

std::size_t HeldStart::HoldUpTo(std::size_t bytes) {
  if (ended_ || held_ >= bytes) return 0;
  const std::span<std::uint8_t> more(start_.get() + held_, bytes - held_);
  std::size_t got = 0;
  if (RandomAccessSource* file = source_.RandomAccess()) {
    const std::uint64_t position = file->Position();
    got = file->ReadAt(more, position + held_);
    // Windows moves the position of reading along.
    file->SetPosition(position);
  } else {
    got = ReadFull(source_, more);
  }
  ended_ = got < more.size();
  held_ += got;
  return got;
}

bool HeldStart::HoldAll() {
  const std::size_t before = Elements().size();
  HoldUpTo(HeldBytes);
  return Elements().size() > before;
}

std::span<const std::uint8_t> HeldStart::Elements() const {
  return {start_.get(), held_ / ElementSize * ElementSize};
}

std::size_t HeldStart::Read(std::span<std::uint8_t> buffer) {
  if (again_ || handedOut_ == held_) return source_.Read(buffer);
  const std::size_t count = std::min(buffer.size(), held_ - handedOut_);
  std::memcpy(buffer.data(), start_.get() + handedOut_, count);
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
