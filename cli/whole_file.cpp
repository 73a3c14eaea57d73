/*
 * Reads a source to its end and picks the key for its elements: the given one unjudged, else one
 * judged from the leading elements.
 */
#include "cli/whole_file.h"

#include <algorithm>

#include "cli/key_choice.h"
#include "editor/file_key.h"

namespace welinor::cli {

WholeFile ReadWholeFile(ByteSource& source, std::optional<std::int32_t> given) {
  WholeFile file;
  file.name = source.Name();
  file.bytes = ReadToEnd(source);
  const std::vector<std::uint8_t>& bytes = file.bytes;
  // Rounds down, so a cut last element is left to Trailing().
  file.elements = bytes.size() / ElementSize;
  if (file.elements == 0) return file;
  if (given) {
    file.key = given;
    return file;
  }
  // Capped at the file's own count, since first() must not reach past the bytes.
  const std::uint64_t searched = std::min(file.elements, SearchedElements);
  const KeyVerdict verdict = JudgeKeysOf(std::span(bytes).first(searched * ElementSize));
  file.key = verdict.key;
  if (!verdict.key) file.doubt = DoubtText(verdict);
  return file;
}

}  // namespace welinor::cli
