#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/streams.h"
#include "storage/element.h"

namespace welinor::cli {

// An element file held whole, for the commands that must see all of it before they
// write anything (list --header, merge), with the key its elements are read under.
struct WholeFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::uint64_t elements = 0;
  // Given, or the one its first elements single out; none when it has no element or
  // no key stands out, and then `doubt` tells why.
  std::optional<std::int32_t> key;
  std::string doubt;

  const std::uint8_t* Element(std::uint64_t index) const {
    return bytes.data() + index * ElementSize;
  }
  std::span<const std::uint8_t> Trailing() const {
    return std::span(bytes).subspan(elements * ElementSize);
  }
};

WholeFile ReadWholeFile(ByteSource& source, std::optional<std::int32_t> given);

}  // namespace welinor::cli
