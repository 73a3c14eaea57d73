#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/key_search.h"

namespace welinor::cli {

// One JSON object on one line, its members in the order added.
class JsonObject {
 public:
  // Text that is UTF-8: the quote, the backslash and the control characters, DEL
  // and the C1 ones (U+0080 to U+009F) too, are escaped, so that no control reaches
  // a terminal raw. Bytes that are not UTF-8 become U+FFFD.
  JsonObject& Text(std::string_view name, std::string_view value);
  // A file name, which on POSIX is bytes: a string when they are UTF-8, otherwise
  // an array of the byte values (0 to 255), so that no name is lost or confused
  // with another.
  JsonObject& FileName(std::string_view name, std::string_view bytes);
  JsonObject& Number(std::string_view name, std::int64_t value);
  JsonObject& Number(std::string_view name, std::uint64_t value);
  JsonObject& Bool(std::string_view name, bool value);
  JsonObject& Null(std::string_view name);
  JsonObject& Numbers(std::string_view name, const std::vector<std::uint64_t>& values);
  // The object and a line feed.
  std::string Line() const;

 private:
  void Member(std::string_view name);
  std::string text_;
};

// A JSON string of `text`, as JsonObject::Text writes it.
std::string JsonString(std::string_view text);

// The figures of info.
struct InfoFigures {
  std::string file;
  std::uint64_t size = 0;
  std::uint64_t elements = 0;
  std::uint64_t trailingBytes = 0;
  std::optional<std::int32_t> key;  // the rest only with a key
  std::uint64_t intact = 0;
  std::uint64_t shownWhole = 0;
};

// {"file":…,"size":…,"elements":…,"trailing_bytes":…,"key":…,"intact":…,"shown_whole":…}
// The last three are null without a key.
std::string InfoJson(const InfoFigures& figures);

// {"file":…,"key":…,"intact":…,"elements":…,"zero_fill":…,"certain":…} for one key
// that fits; "certain" is true for the key that is clearly best, if one is.
std::string KeyFitJson(std::string_view file, const KeyScore& fit, std::uint64_t elements,
                       bool certain);

// What check found in one file.
struct CheckFigures {
  std::string file;
  std::optional<std::int32_t> key;  // null when none was given and none stands out
  bool certain = false;             // the key given, or found clearly best
  std::uint64_t elements = 0;
  std::uint64_t intact = 0;
  std::vector<std::uint64_t> notIntact;  // the indices
  std::uint64_t trailingBytes = 0;
  bool ok = false;
};

// {"file":…,"key":…,"certain":…,"elements":…,"intact":…,"not_intact":[…],
// "trailing_bytes":…,"ok":…}
std::string CheckJson(const CheckFigures& figures);

}  // namespace welinor::cli
