#include "cli/merge.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "cli/escaped_text.h"
#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/line_codec.h"
#include "cli/whole_file.h"
#include "editor/terminal_text.h"
#include "storage/element.h"
#include "storage/key_cipher.h"

namespace welinor::cli {

namespace {

// What an element of one side is: its text when it looks intact under that side's
// key, which any key can write again; its bytes otherwise, which only they are.
struct Value {
  enum class Kind { Absent, Text, Bytes } kind = Kind::Absent;
  std::string content;

  bool operator==(const Value&) const = default;
};

struct Side {
  WholeFile file;
  std::vector<Value> values;
};

Side ReadSide(ByteSource& source) {
  Side side{ReadWholeFile(source, std::nullopt), {}};
  const WholeFile& file = side.file;
  std::optional<KeyStream> stream;
  if (file.key) stream.emplace(*file.key);
  TElement text;
  for (std::uint64_t i = 0; i < file.elements; ++i) {
    const std::uint8_t* stored = file.Element(i);
    Value value{Value::Kind::Bytes,
                std::string(reinterpret_cast<const char*>(stored), ElementSize)};
    if (stream) {
      const KeyStream::Text decoded = stream->DecodeText(stored, text.data());
      if (decoded.intact)
        value = {Value::Kind::Text,
                 std::string(reinterpret_cast<const char*>(text.data()), decoded.length)};
    }
    side.values.push_back(std::move(value));
  }
  return side;
}

// The three-way rule: what both sides agree on, else the side that changed.
template <typename T>
std::optional<T> Merged(const T& base, const T& ours, const T& theirs, bool withBase) {
  if (ours == theirs) return ours;
  if (!withBase) return std::nullopt;
  if (ours == base) return theirs;
  if (theirs == base) return ours;
  return std::nullopt;
}

std::string Shown(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Absent:
      return "(no such element)";
    case Value::Kind::Bytes:
      return "(an element that does not look intact)";
    case Value::Kind::Text:
      break;
  }
  const std::string escaped = EscapeText(value.content);
  std::string utf8(Utf8Room(escaped.size()), '\0');
  utf8.resize(ToUtf8(escaped, utf8.data()));
  return ShownText(utf8);
}

std::string ShownKey(const std::optional<std::int32_t>& key) {
  return key ? std::to_string(*key) : std::string("none");
}

}  // namespace

int MergeElementFiles(const MergeOptions& options, Console& console) {
  // Ours is read through its replacement: the file read is the file replaced.
  Replacement replacement(options.ours, Replacement::Target::MustExist,
                          [&console](std::string_view text) { Warn(console, text); });
  FileStream baseFile = FileStream::OpenForReading(options.base);
  FileStream theirsFile = FileStream::OpenForReading(options.theirs);
  const Side base = ReadSide(baseFile);
  const Side ours = ReadSide(replacement.Current());
  const Side theirs = ReadSide(theirsFile);
  baseFile.Close();
  theirsFile.Close();
  // Both sides added the file: nothing tells which of two differing elements is meant.
  const bool withBase = !base.file.bytes.empty();

  std::string conflicts;
  std::uint64_t conflictCount = 0;
  const auto conflict = [&](const std::string& what, const std::string& a, const std::string& b) {
    ++conflictCount;
    conflicts += "conflict in " + what + "\n< " + a + "\n> " + b + "\n";
  };

  // A side without a key (no element) has kept the base's.
  const auto keyOf = [&](const Side& side) {
    return side.file.elements == 0 ? base.file.key : side.file.key;
  };
  const std::optional<std::optional<std::int32_t>> key =
      Merged(base.file.key, keyOf(ours), keyOf(theirs), withBase);
  if (!key) conflict("key", ShownKey(ours.file.key), ShownKey(theirs.file.key));

  const std::size_t count =
      std::max({base.values.size(), ours.values.size(), theirs.values.size()});
  const auto at = [](const Side& side, std::size_t i) {
    return i < side.values.size() ? side.values[i] : Value{};
  };
  std::vector<Value> result;
  bool ended = false;  // an element was taken away: none may follow
  for (std::size_t i = 0; i < count; ++i) {
    const Value a = at(ours, i);
    const Value b = at(theirs, i);
    const std::optional<Value> merged = Merged(at(base, i), a, b, withBase);
    const std::string what = "element " + std::to_string(i);
    if (!merged) {
      conflict(what, Shown(a), Shown(b));
      continue;
    }
    if (merged->kind == Value::Kind::Absent) {
      ended = true;
      continue;
    }
    if (ended) {
      conflict(what + " (after an element the other side took away)", Shown(a), Shown(b));
      continue;
    }
    if (merged->kind == Value::Kind::Text && key && !*key) {
      conflict(what + " (its text needs a key, and none is agreed)", Shown(a), Shown(b));
      continue;
    }
    result.push_back(*merged);
  }

  const auto trailingOf = [](const Side& side) {
    const auto bytes = side.file.Trailing();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  const std::optional<std::string> trailing =
      Merged(trailingOf(base), trailingOf(ours), trailingOf(theirs), withBase);
  if (!trailing)
    conflict("trailing bytes", std::to_string(trailingOf(ours).size()) + " bytes",
             std::to_string(trailingOf(theirs).size()) + " bytes");

  if (conflictCount > 0) {
    WriteText(console.output, conflicts);
    // Git names the three by files of its own, which would tell nobody anything.
    throw Failure(std::to_string(conflictCount) +
                  (conflictCount == 1 ? " conflict" : " conflicts") +
                  ", told above; the current version (OURS) was left as it was");
  }

  std::vector<std::uint8_t> bytes;
  bytes.reserve(result.size() * ElementSize + trailing->size());
  std::optional<KeyStream> stream;
  if (*key) stream.emplace(**key);
  for (const Value& value : result) {
    TElement element{};
    std::memcpy(element.data(), value.content.data(), value.content.size());
    // Text is written as the editor writes it: the text, then zero fill.
    if (value.kind == Value::Kind::Text) stream->Encode(element);
    bytes.insert(bytes.end(), element.begin(), element.end());
  }
  bytes.insert(bytes.end(), trailing->begin(), trailing->end());
  replacement.File().Write(bytes);
  replacement.Commit();
  return StatusHolds;
}

}  // namespace welinor::cli
