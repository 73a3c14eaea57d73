// welinor-cli.exe in a console window of its own, as a Windows user runs it: the
// program is started with a console screen buffer as its output, which is read
// back afterwards. Needs a console, which wine gives a process started on a
// terminal; CTest runs this under one (script).

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/cli_test_support.h"
#include "tests/support/test_support.h"

namespace welinor::cli {
namespace {

namespace fs = std::filesystem;
using test::AsBytes;
using test::AsText;
using test::StoredFile;

// The built program, named as Windows names it: wine shows the Linux root as Z:.
std::wstring ProgramPath() {
  std::wstring path = fs::path(WELINOR_CLI_PATH).wstring();
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// Runs welinor-cli.exe with `arguments`, its standard output going to `output` and
// its standard error to `errors` (else to `output` too); returns its exit status.
DWORD RunProgram(const std::wstring& arguments, HANDLE output, HANDLE errors = nullptr) {
  const std::wstring program = ProgramPath();
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = errors != nullptr ? errors : output;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    ADD_FAILURE() << "cannot start welinor-cli.exe: error " << ::GetLastError();
    return ~DWORD{0};
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return status;
}

std::wstring Wide(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

// The characters of the screen buffer's first `rows` rows, each without the
// blanks that fill it up.
std::vector<std::wstring> Rows(HANDLE screen, int rows) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(screen, &info);
  std::vector<std::wstring> shown;
  for (SHORT row = 0; row < rows; ++row) {
    std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()), {0, row},
                                  &read);
    text.resize(read);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    shown.push_back(text);
  }
  return shown;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    screen_ = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                          CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen_ == INVALID_HANDLE_VALUE) {
      if (std::getenv("WELINOR_NEEDS_CONSOLE") != nullptr)
        FAIL() << "no console, error " << ::GetLastError();
      GTEST_SKIP() << "no console: run on a terminal, as CTest runs cli.console";
    }
    // The Polish console's code page, in which UTF-8 bytes show as the wrong letters.
    ::SetConsoleOutputCP(852);
  }
  void TearDown() override {
    if (screen_ != INVALID_HANDLE_VALUE) ::CloseHandle(screen_);
  }

  HANDLE screen_ = INVALID_HANDLE_VALUE;
  welinor::test::TempDir dir;
};

TEST_F(ConsoleTest, LettersShowRightInAConsoleAndGoAsUtf8IntoAFile) {
  const fs::path file = dir.Path() / "straz.dat";
  welinor::test::WriteBytes(file.string(),
                            AsBytes(StoredFile({"Stra\xBFnik", "\xA3\xF3\xE6 \x80"}, 5926)));

  EXPECT_EQ(RunProgram(L"list " + Wide(file) + L" -k 5926", screen_), 0u);
  // A message too: the name of a file that is not there.
  EXPECT_EQ(RunProgram(L"list " + Wide(dir.Path() / L"brak-\u017C.dat") + L" -k 1", screen_), 1u);
  const std::vector<std::wstring> rows = Rows(screen_, 3);
  EXPECT_EQ(rows[0], L"Stra\u017Cnik");
  EXPECT_EQ(rows[1], L"\u0141\u00F3\u0107 \u20AC");
  EXPECT_NE(rows[2].find(L"brak-\u017C.dat: File not found."), std::wstring::npos) << rows[2];

  // Into a file: the UTF-8 bytes, whatever the console would have shown.
  const fs::path listing = dir.Path() / "listing.txt";
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE out = ::CreateFileW(listing.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  EXPECT_EQ(RunProgram(L"list " + Wide(file) + L" -k 5926", out), 0u);
  ::CloseHandle(out);
  EXPECT_EQ(AsText(welinor::test::ReadBytes(listing.string())),
            "Stra\xC5\xBCnik\n\xC5\x81\xC3\xB3\xC4\x87 \xE2\x82\xAC\n");
}

// A file the program's output and messages go to, inherited by it.
HANDLE InheritedFile(const fs::path& path) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A name Windows gives to a device, or one it would change by dropping the dots and
// spaces that end a part of it: refused before it is opened, saying why, and
// nothing is written anywhere.
TEST_F(ConsoleTest, NamesWindowsWouldNotTakeAsGivenAreRefused) {
  const fs::path messages = dir.Path() / "messages.txt";
  const HANDLE out = InheritedFile(messages);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  const fs::path folder = dir.Path() / "work";
  fs::create_directory(folder);
  fs::create_directory(folder / "dane");
  const fs::path text = folder / "in.txt";
  welinor::test::WriteBytes(text.string(), AsBytes("a\n"));
  const welinor::test::Bytes old = AsBytes(StoredFile({"a"}, 1));
  for (const char* name : {"kropka", "spacja.dat", "kropka.dat"})
    welinor::test::WriteBytes(folder / name, old);
  const std::string saving = ", so nothing can be saved under this name.\n";
  const std::string opening = ", so it cannot be opened.\n";
  const std::string replacing = ", so it cannot be replaced.\n";
  const std::string dropped = ", which Windows drops from names";
  const struct {
    std::wstring arguments;
    std::string message;  // after "welinor-cli: "
  } cases[] = {
      {L"pack " + Wide(folder / "COM1.dat") + L" " + Wide(text) + L" -k 1",
       (folder / "COM1.dat").string() + ": COM1.dat names the device COM1, not a file" + saving},
      {L"pack " + Wide(folder / "nul") + L" " + Wide(text) + L" -k 1",
       (folder / "nul").string() + ": nul is a device, not a file" + saving},
      {L"list CON -k 1", "CON: CON is a device, not a file" + opening},
      {L"rekey " + Wide(folder / "aux.dat") + L" --from 1 --to 2",
       (folder / "aux.dat").string() + ": aux.dat names the device AUX, not a file" + replacing},
      {L"pack " + Wide(folder / "kropka.") + L" " + Wide(text) + L" -k 1",
       (folder / "kropka.").string() + ": 'kropka.' ends in a dot" + dropped + saving},
      {L"rekey " + Wide(folder / "spacja.dat ") + L" --from 1 --to 2",
       (folder / "spacja.dat ").string() + ": 'spacja.dat ' ends in a space" + dropped + replacing},
      {L"list " + Wide(folder / "kropka.dat.") + L" -k 1",
       (folder / "kropka.dat.").string() + ": 'kropka.dat.' ends in a dot" + dropped + opening},
      {L"info " + Wide(folder / "dane." / "kropka.dat") + L" -k 1",
       (folder / "dane." / "kropka.dat").string() + ": 'dane.' ends in a dot" + dropped + opening},
      {L"pack " + Wide(folder / "dane " / "nowy.dat") + L" " + Wide(text) + L" -k 1",
       (folder / "dane " / "nowy.dat").string() + ": 'dane ' ends in a space" + dropped + saving},
  };
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_EQ(RunProgram(c.arguments, out), 1u) << AsText(AsBytes(c.message));
    expected += "welinor-cli: " + c.message;
  }
  ::CloseHandle(out);
  EXPECT_EQ(AsText(welinor::test::ReadBytes(messages.string())), expected);
  EXPECT_EQ(welinor::test::NamesIn(folder),
            (std::vector<std::string>{"dane", "in.txt", "kropka", "kropka.dat", "spacja.dat"}));
  EXPECT_EQ(welinor::test::NamesIn(folder / "dane"), std::vector<std::string>{});
  for (const char* name : {"kropka", "spacja.dat", "kropka.dat"})
    EXPECT_EQ(welinor::test::ReadBytes(folder / name), old) << name;
}

// Linux under wine takes 255 bytes of UTF-8 in a name, where Windows counts 255
// UTF-16 units: 82 letters of three bytes and ".dat" (250 bytes) are packed and
// rekeyed, the new file's temporary name beside it cut to fit both; 86 letters
// (262 bytes) are said to be too long, not to be missing.
TEST_F(ConsoleTest, LongNamesOfThreeByteLetters) {
  const bool wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  const fs::path messages = dir.Path() / "messages.txt";
  const HANDLE out = InheritedFile(messages);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  const fs::path folder = dir.Path() / "work";
  fs::create_directory(folder);
  const fs::path text = dir.Path() / "in.txt";
  welinor::test::WriteBytes(text.string(), AsBytes("a\n"));
  const fs::path fits = folder / (std::wstring(82, L'\u6F22') + L".dat");
  EXPECT_EQ(RunProgram(L"pack " + Wide(fits) + L" " + Wide(text) + L" -k 1", out), 0u);
  EXPECT_EQ(RunProgram(L"rekey " + Wide(fits) + L" --from 1 --to 2", out), 0u);
  EXPECT_EQ(RunProgram(L"pack " + Wide(fits) + L" " + Wide(text) + L" -k 3", out), 0u);
  EXPECT_EQ(AsText(welinor::test::ReadBytes(fits)), StoredFile({"a"}, 3));
  const fs::path tooLong = folder / (std::wstring(86, L'\u6F22') + L".dat");
  if (wine) {
    EXPECT_EQ(RunProgram(L"pack " + Wide(tooLong) + L" " + Wide(text) + L" -k 1", out), 1u);
    EXPECT_EQ(RunProgram(L"rekey " + Wide(tooLong) + L" --from 1 --to 2", out), 1u);
  }
  ::CloseHandle(out);
  const std::string said = AsText(welinor::test::ReadBytes(messages.string()));
  if (wine) {
    const std::string name = welinor::test::Utf8Path(tooLong);
    EXPECT_EQ(said, "welinor-cli: " + name + ": the name is too long for the file system.\n" +
                        "welinor-cli: " + name + ": the name is too long for the file system.\n");
  } else {
    EXPECT_EQ(said, "");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A reader that went away: a listing ends without a word, with a failure's status
// as Windows programs end (there is no SIGPIPE), and a rekey or pack whose change is
// made ends with 0 whatever becomes of its output and notes.
TEST_F(ConsoleTest, AReaderThatWentAway) {
  const fs::path file = dir.Path() / "f.dat";
  const fs::path text = dir.Path() / "in.txt";
  welinor::test::WriteBytes(text.string(), AsBytes("x\n"));
  // One element under key 1 and one under another: rekey has a note to give.
  const std::string original = StoredFile({"Ala"}, 1) + StoredFile({"kota"}, 2);
  const fs::path messages = dir.Path() / "messages.txt";
  const struct {
    std::wstring arguments;
    bool deadErrors;  // standard error the dead pipe too
    DWORD status;
    std::string result;
  } cases[] = {
      {L"list " + Wide(file) + L" -k 1 -z", false, 1, original},
      {L"info " + Wide(file) + L" -k 1", false, 1, original},
      {L"list --help", false, 1, original},
      {L"rekey " + Wide(file) + L" --from 1 --to 3", true, 0,
       StoredFile({"Ala"}, 3) + StoredFile({"kota"}, 2)},
      {L"pack " + Wide(file) + L" " + Wide(text) + L" -k 3", true, 0, StoredFile({"x"}, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    welinor::test::WriteBytes(file.string(), AsBytes(original));
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    ASSERT_TRUE(::CreatePipe(&reading, &writing, &inherited, 0));
    ::CloseHandle(reading);
    const HANDLE errors = InheritedFile(messages);
    ASSERT_NE(errors, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RunProgram(c.arguments, writing, c.deadErrors ? writing : errors), c.status);
    ::CloseHandle(writing);
    ::CloseHandle(errors);
    EXPECT_EQ(AsText(welinor::test::ReadBytes(messages.string())), "");
    EXPECT_EQ(AsText(welinor::test::ReadBytes(file.string())), c.result);
  }
}

// What Notepad saves: a byte-order mark, then lines that end in CR LF.
TEST_F(ConsoleTest, PackReadsWhatNotepadSaves) {
  const fs::path text = dir.Path() / "notatnik.txt";
  welinor::test::WriteBytes(text.string(),
                            AsBytes("\xEF\xBB\xBFStra\xC5\xBCnik\r\n\r\nkoniec\r\n"));
  const fs::path packed = dir.Path() / "packed.dat";
  EXPECT_EQ(RunProgram(L"pack " + Wide(packed) + L" " + Wide(text) + L" -k 12", screen_), 0u);
  EXPECT_EQ(AsText(welinor::test::ReadBytes(packed.string())),
            StoredFile({"Stra\xBFnik", "", "koniec"}, 12));
  EXPECT_EQ(Rows(screen_, 1)[0], L"");
}

}  // namespace
}  // namespace welinor::cli
