#include "cli/whole_file.h"

#include <algorithm>

#include "cli/key_choice.h"
#include "editor/file_key.h"

namespace welinor::cli {

WholeFile ReadWholeFile(ByteSource& source, std::optional<std::int32_t> given) {
  WholeFile file;
  file.name = source.Name();
  std::vector<std::uint8_t>& bytes = file.bytes;
  for (std::size_t got = 0;;) {
    bytes.resize(std::max<std::size_t>(bytes.size() * 2, std::size_t{1} << 16));
    const std::size_t wanted = bytes.size() - got;
    const std::size_t read = ReadFull(source, std::span(bytes).subspan(got, wanted));
    got += read;
    if (read < wanted) {
      bytes.resize(got);
      break;
    }
  }
  file.elements = bytes.size() / ElementSize;
  if (file.elements == 0) return file;
  if (given) {
    file.key = given;
    return file;
  }
  const std::uint64_t searched = std::min(file.elements, SearchedElements);
  const KeyVerdict verdict = JudgeKeysOf(std::span(bytes).first(searched * ElementSize));
  file.key = verdict.key;
  if (!verdict.key) file.doubt = DoubtText(verdict);
  return file;
}

}  // namespace welinor::cli
