// welinor-cli pack over any input, then list of what it made.
//
// Input: a flags byte (bit 0: records end in NUL; bit 1: raw bytes instead of UTF-8;
// bit 2: the target exists beforehand), two bytes of key (little-endian, signed),
// one byte for how many bytes each read of standard input returns (0: all at once),
// then standard input itself.
//
// Properties:
// - pack fails exactly when some record cannot be a line (checked by a second
//   reader built from the code page alone), and then with a Failure only; a
//   byte-order mark at the start of UTF-8 and the CR of a CR LF are no part of any;
// - a failed pack leaves the target as it was (absent, or its old bytes) and no
//   other file behind;
// - after a pack that went through, list in the same format gives back every
//   record in its Normalization Form C (raw records as they are), each with its
//   terminator.

#include <unistd.h>
#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/failure.h"
#include "cli/streams.h"
#include "cli/subcommands.h"
#include "fuzz/fuzz_check.h"
#include "storage/code_page.h"
#include "storage/element.h"
#include "tests/support/cli_test_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using welinor::cli::test::AsBytes;
using welinor::cli::test::StringSink;
using welinor::cli::test::StringSource;
using welinor::fuzz::Fail;
using welinor::fuzz::Require;
using welinor::test::ReadBytes;
using welinor::test::WriteBytes;

fs::path Folder;

void RemoveFolder() {
  std::error_code ignored;
  fs::remove_all(Folder, ignored);
}

// The UTF-8 of every character the code page holds, with its byte.
const std::map<std::string, char>& Utf8ToByte() {
  static const std::map<std::string, char> table = [] {
    std::map<std::string, char> made;
    for (int byte = 1; byte < 256; ++byte) {
      const char32_t c = welinor::Windows1250ToUnicode(static_cast<std::uint8_t>(byte));
      std::string utf8;
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
      made.emplace(utf8, static_cast<char>(byte));
    }
    return made;
  }();
  return table;
}

// Whether a record can be an element's text. UTF-8 is prefix-free, so matching
// the longest known character at each place is the only way to read it.
bool IsLine(std::string_view record, bool raw) {
  if (raw) return record.size() <= welinor::MaxLineLength && record.find('\0') == std::string::npos;
  std::size_t characters = 0;
  while (!record.empty()) {
    std::size_t used = 0;
    for (std::size_t length = 1; length <= 3 && length <= record.size(); ++length) {
      if (Utf8ToByte().contains(std::string(record.substr(0, length)))) used = length;
    }
    if (used == 0) return false;
    record.remove_prefix(used);
    ++characters;
  }
  return characters <= welinor::MaxLineLength;
}

// The record's Normalization Form C, by the library alone; nothing when it is not
// UTF-8.
std::optional<std::string> Nfc(std::string_view record) {
  utf8proc_uint8_t* made = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(record.data()),
                   static_cast<utf8proc_ssize_t>(record.size()), &made,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  std::optional<std::string> composed;
  if (length >= 0)
    composed.emplace(reinterpret_cast<const char*>(made), static_cast<std::size_t>(length));
  std::free(made);
  return composed;
}

// What pack stores of a record, when it can be a line: the record itself, raw or
// composed.
std::optional<std::string> Stored(std::string_view record, bool raw) {
  std::optional<std::string> stored = raw ? std::string(record) : Nfc(record);
  if (stored && !IsLine(*stored, raw)) stored.reset();
  return stored;
}

// The records pack takes: after a byte-order mark unless raw, and with lines
// ending in CR LF unless -z.
std::vector<std::string_view> Records(std::string_view input, welinor::cli::LineFormat format) {
  if (!format.raw && input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
  const char terminator = format.nulTerminated ? '\0' : '\n';
  std::vector<std::string_view> records;
  while (!input.empty()) {
    const std::size_t end = input.find(terminator);
    std::string_view record = input.substr(0, end);
    if (end != std::string_view::npos && !format.nulTerminated && record.ends_with('\r'))
      record.remove_suffix(1);
    records.push_back(record);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Pack syncs every file it makes, which is cheap on a memory file system.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/welinor-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed");
  Folder = pattern;
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return -1;
  welinor::cli::LineFormat format;
  format.nulTerminated = (data[0] & 1) != 0;
  format.raw = (data[0] & 2) != 0;
  const bool existed = (data[0] & 4) != 0;
  const auto key = static_cast<std::int16_t>(data[1] | (data[2] << 8));
  const std::size_t chunk = data[3] == 0 ? size : data[3];
  const std::string_view input(reinterpret_cast<const char*>(data + 4), size - 4);

  const fs::path target = Folder / "packed.dat";
  const std::string before = "an older file\n";
  if (existed) {
    WriteBytes(target, AsBytes(before));
  }

  const char terminator = format.nulTerminated ? '\0' : '\n';
  const std::vector<std::string_view> records = Records(input, format);
  std::vector<std::string> stored;
  bool allLines = true;
  for (const std::string_view record : records) {
    auto line = Stored(record, format.raw);
    allLines = allLines && line.has_value();
    if (allLines) stored.push_back(std::move(*line));
  }

  // Standard input from the fuzzer's bytes, handed out `chunk` bytes at a time.
  StringSource in(std::string(input), chunk);
  StringSink out;
  StringSink errors;
  welinor::cli::Console console{in, out, errors};
  bool packed = false;
  try {
    welinor::cli::PackElements({target.string(), key, format, ""}, console);
    packed = true;
  } catch (const welinor::cli::Failure&) {
  } catch (const std::exception& error) {
    Fail(std::string("pack threw something other than a Failure: ") + error.what());
  }

  if (!packed) {
    Require(!allLines, "pack failed on records that are all lines");
    Require(
        existed ? fs::exists(target) && ReadBytes(target) == AsBytes(before) : !fs::exists(target),
        "a failed pack changed the target");
    Require(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()) ==
                (existed ? 1 : 0),
            "a failed pack left a file behind");
  } else {
    Require(allLines, "pack took a record that is no line");
    Require(fs::file_size(target) == records.size() * welinor::ElementSize,
            "not one element per record");
    Require(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()) == 1,
            "pack left a file behind");

    StringSource noInput("");
    StringSink listed;
    welinor::cli::Console listConsole{noInput, listed, errors};
    try {
      welinor::cli::ListElements({target.string(), key, format}, listConsole);
    } catch (const std::exception& error) {
      Fail(std::string("list failed: ") + error.what());
    }
    std::string expected;
    for (const std::string& line : stored) (expected += line) += terminator;
    if (listed.text != expected)
      Fail("list does not give back the records' NFC: " + std::to_string(listed.text.size()) +
           " bytes listed, " + std::to_string(expected.size()) + " packed; " + errors.text);
  }

  std::error_code ignored;
  fs::remove(target, ignored);
  return 0;
}
