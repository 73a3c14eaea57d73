// ReadKey against a second parser built another way: the grammar is checked with
// std::from_chars instead of a digit loop, and the range by the digit count.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "editor/read_key.h"
#include "fuzz/fuzz_check.h"

namespace {

using welinor::fuzz::Fail;

std::optional<std::int32_t> ReferenceKey(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view body = text.substr(first);

  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }

  int base = 10;
  for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (body.starts_with(prefix)) {
      base = 16;
      body.remove_prefix(prefix.size());
      break;
    }
  }
  if (body.empty()) return std::nullopt;

  // from_chars takes no sign and no prefix for an unsigned type, so whatever it
  // leaves unread is not a digit of the base.
  // On overflow it still reads every digit, so where it stops tells the grammar alone.
  std::uint64_t probe = 0;
  const char* const bodyEnd = body.data() + body.size();
  if (std::from_chars(body.data(), bodyEnd, probe, base).ptr != bodyEnd) return std::nullopt;

  const std::size_t significant = body.find_first_not_of('0');
  const std::string_view digits =
      significant == std::string_view::npos ? std::string_view("0") : body.substr(significant);
  if (digits.size() > (base == 16 ? 8u : 10u)) return std::nullopt;
  std::uint64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value, base);

  if (base == 10) {
    const std::int64_t signedValue =
        negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    if (signedValue < std::numeric_limits<std::int32_t>::min() ||
        signedValue > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    return static_cast<std::int32_t>(signedValue);
  }
  // Hexadecimal is a 32-bit pattern; a sign negates that pattern.
  auto bits = static_cast<std::uint32_t>(value);
  if (negative) bits = ~bits + 1u;
  return static_cast<std::int32_t>(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = ReferenceKey(text);

  std::optional<std::int32_t> read;
  try {
    read = welinor::ReadKey(text);
  } catch (const welinor::KeyError& error) {
    // what() is a C string: a zero in the text ends the message there.
    const std::string message = "'" + text + "' is not a valid integer value";
    if (error.what() != message.substr(0, message.find('\0')))
      Fail("wrong message: " + std::string(error.what()));
  } catch (const std::exception& error) {
    Fail(std::string("not a KeyError: ") + error.what());
  }

  if (expected && !read) Fail("rejected, reference reads " + std::to_string(*expected));
  if (!expected && read) Fail("reference rejects, read as " + std::to_string(*read));
  if (expected && read && *expected != *read)
    Fail("read as " + std::to_string(*read) + ", reference " + std::to_string(*expected));
  return 0;
}
