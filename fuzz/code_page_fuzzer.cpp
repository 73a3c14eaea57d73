// The code page both ways: every byte string survives bytes -> text -> bytes, and
// text -> bytes -> text keeps every character the code page holds and turns each
// other one into the replacement byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "storage/code_page.h"

using welinor::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::u16string text = welinor::DecodeWindows1250(bytes);
  Require(text.size() == bytes.size(), "one character per byte");
  Require(welinor::EncodeWindows1250(text) == bytes, "bytes -> text -> bytes changed the bytes");

  // The same input read as UTF-16 code units (any value, lone surrogates included).
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const std::string encoded = welinor::EncodeWindows1250(units, '?');
  Require(encoded.size() == units.size(), "one byte per character");
  const std::u16string decoded = welinor::DecodeWindows1250(encoded);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool held = welinor::UnicodeToWindows1250(units[i]).has_value();
    if (held ? decoded[i] != units[i] : encoded[i] != '?')
      welinor::fuzz::Fail("character " + std::to_string(units[i]) + " at " + std::to_string(i) +
                          (held ? " not kept" : " not replaced"));
  }
  return 0;
}
