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

// Runs welinor-cli.exe with `arguments`, its standard output and error going to
// `output`; returns its exit status.
DWORD RunProgram(const std::wstring& arguments, HANDLE output) {
  const std::wstring program = ProgramPath();
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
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

// A name Windows gives to a device: refused before it is opened, and nothing is
// written anywhere.
TEST_F(ConsoleTest, DeviceNamesAreRefused) {
  const fs::path messages = dir.Path() / "messages.txt";
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE out = ::CreateFileW(messages.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  const fs::path folder = dir.Path() / "work";
  fs::create_directory(folder);
  const fs::path text = folder / "in.txt";
  welinor::test::WriteBytes(text.string(), AsBytes("a\n"));
  EXPECT_EQ(RunProgram(L"pack " + Wide(folder / "COM1.dat") + L" " + Wide(text) + L" -k 1", out),
            1u);
  EXPECT_EQ(RunProgram(L"pack " + Wide(folder / "nul") + L" " + Wide(text) + L" -k 1", out), 1u);
  EXPECT_EQ(RunProgram(L"list CON -k 1", out), 1u);
  EXPECT_EQ(RunProgram(L"rekey " + Wide(folder / "aux.dat") + L" --from 1 --to 2", out), 1u);
  ::CloseHandle(out);
  const std::string refused = ": not a regular file, so it cannot be replaced.\n";
  EXPECT_EQ(AsText(welinor::test::ReadBytes(messages.string())),
            "welinor-cli: " + (folder / "COM1.dat").string() + refused +
                "welinor-cli: " + (folder / "nul").string() + refused + "welinor-cli: CON" +
                refused + "welinor-cli: " + (folder / "aux.dat").string() + refused);
  EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "in.txt");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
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
