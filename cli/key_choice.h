#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/streams.h"
#include "editor/file_key.h"

namespace welinor::cli {

// The start of a source, read before anything else is done with it, so that a
// command can judge the key before it writes anything: as many elements as the
// command needs to look at, up to SearchedElements. A regular file is read there and
// then read again whole; from a pipe the start is held back (4 MiB at most) and
// handed out first.
class HeldStart : public ByteSource {
 public:
  HeldStart(ByteSource& source, std::size_t elements);
  HeldStart(const HeldStart&) = delete;
  HeldStart& operator=(const HeldStart&) = delete;

  // The whole elements held.
  std::span<const std::uint8_t> Elements() const;
  // Holds the first SearchedElements elements, before anything is read from here;
  // false when that added none.
  bool HoldAll();
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  RandomAccessSource* RandomAccess() override;
  const std::string& Name() const override { return source_.Name(); }

 private:
  std::size_t HoldUpTo(std::size_t bytes);

  ByteSource& source_;
  // Room for the most ever held, left untouched where nothing is read into it.
  std::unique_ptr<std::uint8_t[]> start_;
  std::size_t held_ = 0;
  std::size_t handedOut_ = 0;
  bool ended_ = false;  // the source has no more to hold
  bool again_ = false;  // the start is read again from the source itself
};

// The key search over `elements`, judged as the editor judges a file's key.
KeyVerdict JudgeKeysOf(std::span<const std::uint8_t> elements);

// Why no key stands out, as a clause: "too little zero fill to tell keys apart".
std::string DoubtText(const KeyVerdict& verdict);

// The key a command reads `start` under: `given`, or else the one that stands out
// among those elements. A Failure naming `name` and the reason when none does;
// nothing when there is no whole element, which needs no key. `option` is how the
// command takes a key, named in the failure.
std::optional<std::int32_t> ChooseKey(std::span<const std::uint8_t> start,
                                      std::optional<std::int32_t> given, const std::string& name,
                                      const std::string& option = "-k");

// Whether some element of `elements` looks intact under `key`, as the key search
// judges it for the keys it tries.
bool AnyIntact(std::span<const std::uint8_t> elements, std::int32_t key);

}  // namespace welinor::cli
