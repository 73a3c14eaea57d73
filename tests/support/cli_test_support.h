#pragma once

#include "tests/support/test_only.h"

// Fixtures for the command line's tests: in-memory streams and element files made
// through the storage layer.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/failure.h"
#include "cli/streams.h"
#include "cli/subcommands.h"
#include "storage/element.h"
#include "storage/io_error.h"
#include "storage/key_cipher.h"
#include "tests/support/string_source.h"
#include "tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace welinor::cli::test {

// What standard error says of the failure that `action` throws (see FailureText), a
// command's own or the storage layer's; "no failure" when there is none.
template <typename Action>
std::string FailureOf(Action action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.what();
  } catch (const IoError& error) {
    return FailureText(error);
  } catch (const ReplacementRefused& error) {
    return FailureText(error);
  }
  return "no failure";
}

using welinor::test::StringSource;

class StringSink : public ByteSink {
 public:
  void Write(std::span<const std::uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ++writes;
  }
  std::string text;
  int writes = 0;
};

// A console over strings: `input` is what standard input holds.
struct StringConsole {
  explicit StringConsole(std::string input = {}) : in(std::move(input)) {}
  StringSource in;
  StringSink out;
  StringSink err;
  Console console{in, out, err};
};

using welinor::test::StoredFile;

inline std::vector<std::uint8_t> AsBytes(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The process's environment, as the program under test reads it.
inline void SetEnvironment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  ::SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
#else
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
#endif
}

inline std::optional<std::string> Environment(const char* name) {
#ifdef _WIN32
  char value[32768];
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
  if (length == 0 || length >= sizeof value) return std::nullopt;
  return std::string(value, length);
#else
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

// An argument as an editor's command line takes it.
inline std::string Quoted(const std::string& text) {
#ifdef _WIN32
  // As the C runtime splits a command line: backslashes count only before a quote.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  return quoted.append(2 * backslashes, '\\') + "\"";
#else
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

#ifdef WELINOR_TEST_EDITOR
// The test editor (tests/support/test_editor.cpp), quoted for a command line.
inline std::string TestEditor() {
  std::string path = WELINOR_TEST_EDITOR;
#ifdef _WIN32
  // Wine shows the Linux root as Z:.
  if (path.starts_with('/')) path = "Z:" + path;
#endif
  return Quoted(path);
}

// While it lives: the test editor doing `actions` is the user's editor, and texts
// for it go into `temporary`. Nothing is changed when there are no actions.
class EditorForTest {
 public:
  EditorForTest(const std::optional<std::string>& actions, const std::filesystem::path& temporary) {
    if (!actions) return;
    std::filesystem::create_directories(temporary);
    for (const char* name : Names) saved_.push_back(Environment(name));
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) SetEnvironment(name, temporary.string());
    SetEnvironment("EDITOR", std::nullopt);
    SetEnvironment("VISUAL", TestEditor() + " " + *actions);
  }
  EditorForTest(const EditorForTest&) = delete;
  EditorForTest& operator=(const EditorForTest&) = delete;
  ~EditorForTest() {
    for (std::size_t i = 0; i < saved_.size(); ++i) SetEnvironment(Names[i], saved_[i]);
  }

 private:
  static constexpr const char* Names[] = {"TMPDIR", "TMP", "TEMP", "VISUAL", "EDITOR"};
  std::vector<std::optional<std::string>> saved_;
};
#endif

}  // namespace welinor::cli::test
