// The built program, run as a shell runs it: exit statuses, what lands on standard
// output and standard error, pipes between two runs, and faults that need a process
// of its own (an unprivileged user, a full device, a file size limit).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "generated/version.h"
#include "storage/element_runs.h"
#include "storage/io_error.h"
#include "tests/support/cli_test_support.h"
#include "tests/support/test_support.h"

namespace welinor::cli {
namespace {

namespace fs = std::filesystem;
using test::AsBytes;
using test::AsText;
using test::StoredFile;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Open to the unprivileged user of the tests that need one.
    fs::permissions(dir.Path(), fs::perms::all);
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.File(name);
    welinor::test::WriteBytes(path, AsBytes(bytes));
    return path;
  }
  std::string Read(const std::string& path) { return AsText(welinor::test::ReadBytes(path)); }

  // Runs the program through the shell, so that pipes and redirections are real.
  // `before` runs in the child before the shell starts.
  Outcome Shell(const std::string& command, const std::string& input = {},
                const std::function<void()>& before = {}) {
    return Wait(Start(command, input, before));
  }

  // The same without waiting for the end.
  pid_t Start(const std::string& command, const std::string& input = {},
              const std::function<void()>& before = {}) {
    const std::string in = Write(".stdin", input);
    const std::string out = dir.File(".stdout");
    const std::string err = dir.File(".stderr");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      const int inFd = ::open(in.c_str(), O_RDONLY);
      const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(120);
      ::dup2(inFd, 0);
      ::dup2(outFd, 1);
      ::dup2(errFd, 2);
      if (before) before();
      const std::string script = "cli=" + std::string(WELINOR_CLI_PATH) + "; " + command;
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }

  Outcome Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = Read(dir.File(".stdout"));
    outcome.err = Read(dir.File(".stderr"));
    return outcome;
  }

  // Names in `folder`, sorted.
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Whether some process holds a new file without a name, made in `folder`.
  static bool HoldsUnnamedFile(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") == std::string::npos &&
          welinor::test::UnnamedFilesHeld(folder, pid) > 0)
        return true;
    }
    return false;
  }

  // A copy of the program in the test's folder, so the unprivileged user can run it
  // wherever the build folder is (a home folder is closed to others).
  std::string ProgramForAnyone() {
    const std::string copy = dir.File("welinor-cli");
    fs::copy_file(WELINOR_CLI_PATH, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms(0755));
    return copy;
  }

  // Runs the program on a real terminal, in raw mode so that it passes the bytes as
  // they come; what it shows is `out`.
  static Outcome OnTerminal(const std::vector<std::string>& arguments) {
    termios mode{};
    ::cfmakeraw(&mode);
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, &mode, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
      std::vector<const char*> argv = {WELINOR_CLI_PATH};
      for (const auto& argument : arguments) argv.push_back(argument.c_str());
      argv.push_back(nullptr);
      ::execv(WELINOR_CLI_PATH, const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    Outcome outcome;
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(terminal, buffer, sizeof buffer);
      if (count > 0) {
        outcome.out.append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        break;  // EIO once the program has gone
      }
    }
    ::close(terminal);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
  }

  welinor::test::TempDir dir;
};

TEST_F(EndToEndTest, ListPipedIntoPackGivesAnIdenticalFile) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string original =
      Write("f.dat", StoredFile({"Twoje dane", "", all, std::string(1024, '\xB9'), "a\nb"}, 5926));
  const std::string copy = dir.File("g.dat");
  const Outcome outcome = Shell("$cli list -z " + original + " -k 5926 | $cli pack " + copy +
                                " -k 5926 -z && cmp " + original + " " + copy);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
}

TEST_F(EndToEndTest, PackReadsStandardInputAndListWritesStandardOutput) {
  const std::string path = dir.File("p.dat");
  const std::string text = "Za\u017C\u00F3\u0142\u0107\n\nitd...\n";
  EXPECT_EQ(Shell("$cli pack " + path + " -k '$FF'", text).status, 0);
  const Outcome listed = Shell("$cli list " + path + " -k 255");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, text);
  // "-" for standard input, as pack has it.
  const Outcome piped = Shell("$cli list - -k 255 < " + path);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, text);
  const Outcome cut = Shell("(cat " + path + "; echo x) | $cli list - -k 255");
  EXPECT_EQ(cut.out, text);
  EXPECT_EQ(cut.err,
            "welinor-cli: standard input: the last 2 bytes make no whole element and were not "
            "read.\n");
}

// "-" is standard output for pack, and standard input for every reading command, a
// pipe too; no file named "-" is ever made.
TEST_F(EndToEndTest, DashIsStandardOutputForPackAndStandardInputForTheRest) {
  const std::string text = "Twoje dane\n\nitd...\n";
  const std::string path = dir.File("p.dat");
  EXPECT_EQ(Shell("$cli pack " + path + " -k 5926", text).status, 0);
  const Outcome piped = Shell("$cli pack - -k 5926 | cmp - " + path, text);
  EXPECT_EQ(piped.status, 0) << piped.err;
  // A line that cannot go in: nothing reaches standard output.
  const Outcome refused =
      Shell("$cli pack - -k 5926 > " + dir.File("out"), "a\n" + std::string(1025, 'x') + "\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(Read(dir.File("out")), "");
  const Outcome terminal = OnTerminal({"pack", "-", "-k", "5926"});
  EXPECT_EQ(terminal.status, 2) << terminal.out;
  for (const char* command : {"list -", "info -", "find-key -", "check -"}) {
    const Outcome read = Shell("cat " + path + " | $cli " + command);
    EXPECT_EQ(read.status, 0) << command << ": " << read.err;
  }
  EXPECT_EQ(Shell("cat " + path + " | $cli check - " + path).status, 0);
  EXPECT_FALSE(fs::exists(dir.File("-")));
  EXPECT_FALSE(fs::exists("-"));
}

TEST_F(EndToEndTest, ExitStatusesAndMessages) {
  const std::string missing = dir.File("missing.dat");
  struct Case {
    std::string arguments;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"list " + missing + " -k 1", 1, "welinor-cli: " + missing + ": File not found.\n"},
      {"list " + dir.File("no/f.dat") + " -k 1", 1,
       "welinor-cli: " + dir.File("no/f.dat") + ": Invalid filename.\n"},
      {"list " + missing + " -k one", 2,
       "welinor-cli: --key: 'one' is not a valid integer value.\nTry 'welinor-cli list --help'.\n"},
      {"", 2, "welinor-cli: A subcommand is required.\nTry 'welinor-cli --help'.\n"},
      {"lst " + missing + " -k 1", 2,
       "welinor-cli: 'lst' is not a command; did you mean 'list'?\nTry 'welinor-cli --help'.\n"},
      // A system error the editor only numbers comes with the system's words.
      {"list " + dir.Path().string() + " -k 1", 1,
       "welinor-cli: " + dir.Path().string() + ": I/O error 21 (Is a directory).\n"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Shell("$cli " + c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments;
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "");
  }
  const Outcome version = Shell("$cli --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "welinor-cli " WELINOR_VERSION "\n");
}

TEST_F(EndToEndTest, FindKeyExitsWithOneWhenNothingFits) {
  const std::string one = Write("one.dat", StoredFile({"Ala ma kota"}, -999));
  const Outcome found = Shell("$cli find-key " + one);
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out, "-999\t1 of 1 element looks intact\t1014 bytes of zero fill\n");
  const Outcome none = Shell("$cli find-key " + Write("empty.dat", ""));
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("too small to tell keys apart"), std::string::npos) << none.err;
}

// What a script gets from --json, read back by another program's JSON parser: the
// figures, and the file name byte for byte, whatever bytes it holds.
TEST_F(EndToEndTest, JsonReportsParseBackToTheFiguresAndTheFileName) {
  const char* check = R"(
import json, os, sys
want = os.environb[b"F"]
for line in sys.stdin.read().split("\n")[:-1]:
    value = json.loads(line)
    name = value.pop("file", None)
    if name is not None:
        got = bytes(name) if isinstance(name, list) else name.encode("utf-8")
        print("name intact" if got == want else "name differs: %r" % got)
    print(json.dumps(value, sort_keys=True))
)";
  const std::string names[] = {"plain.dat", "say \"hi\" \\ back.dat", "esc\x1b[1m\n\t.dat",
                               "za\xBF\xF3\xB3\xE6.dat", "\xC3\xB3\xC0\xAF.dat"};
  const std::string parsed = " > \"$OUT\" && python3 -c '" + std::string(check) + "' < \"$OUT\"";
  for (const auto& name : names) {
    const std::string path = Write(name, StoredFile({"a", "b"}, 7) + "xyz");
    const auto withName = [&] {
      ::setenv("F", path.c_str(), 1);
      ::setenv("OUT", dir.File(".json").c_str(), 1);
    };
    const Outcome info = Shell("\"$cli\" info \"$F\" -k 7 --json" + parsed, {}, withName);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out,
              "name intact\n"
              R"({"elements": 2, "intact": 2, "key": 7, "shown_whole": 2, "size": 2053, )"
              R"("trailing_bytes": 3})"
              "\n")
        << name;

    const Outcome found = Shell("\"$cli\" find-key \"$F\" --json" + parsed, {}, withName);
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out.substr(0, found.out.find('\n', found.out.find('\n') + 1) + 1),
              "name intact\n"
              R"({"certain": true, "elements": 2, "intact": 2, "key": 7, "zero_fill": 2048})"
              "\n");
  }
  const Outcome bare = Shell("\"$cli\" info \"$F\" --json | python3 -m json.tool --compact", {},
                             [&] { ::setenv("F", dir.File("plain.dat").c_str(), 1); });
  EXPECT_EQ(bare.out, R"({"file":")" + dir.File("plain.dat") +
                          R"(","size":2053,"elements":2,"trailing_bytes":3,"key":null,)"
                          R"("intact":null,"shown_whole":null})"
                          "\n");
}

// As root, modes do not stop writes: the run drops to the unprivileged user first.
TEST_F(EndToEndTest, AReadOnlyTargetIsLeftAsItWas) {
  const std::string before = StoredFile({"kept"}, 1);
  const std::string path = Write("ro.dat", before);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::string cli = ProgramForAnyone();
  const auto drop = [] {
    if (!welinor::test::DropToNobody()) ::_exit(121);
  };
  const Outcome packed = Shell(cli + " pack " + path + " -k 1", "new\n", drop);
  EXPECT_EQ(packed.status, 1);
  EXPECT_EQ(packed.err, "welinor-cli: " + path + ": File access denied.\n");
  const Outcome rekeyed = Shell(cli + " rekey " + path + " --from 1 --to 2", {}, drop);
  EXPECT_EQ(rekeyed.status, 1);
  EXPECT_EQ(rekeyed.err, "welinor-cli: " + path + ": File access denied.\n");
  // Reading needs no write access.
  const Outcome listed = Shell(cli + " list " + path + " -k 1", {}, drop);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "kept\n");
  EXPECT_EQ(Read(path), before);
}

TEST_F(EndToEndTest, AFullStandardOutputIsAFailure) {
  const std::string path = Write("f.dat", StoredFile({"a"}, 1));
  const Outcome outcome = Shell("$cli list " + path + " -k 1 > /dev/full");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "welinor-cli: standard output: I/O error 28 (No space left on device).\n");
}

TEST_F(EndToEndTest, AShortWriteLeavesTheTargetAsItWas) {
  const std::string before = StoredFile({"old"}, 1);
  const std::string path = Write("t.dat", before);
  const auto limit = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{3000, 3000};
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(122);
  };
  const Outcome outcome = Shell("$cli pack " + path + " -k 1", "a\nb\nc\nd\n", limit);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "welinor-cli: " + path + ": Disk full.\n");
  EXPECT_EQ(Read(path), before);
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{".stderr", ".stdin", ".stdout", "t.dat"}));
}

// A closed or full standard stream, for each command, run for real by the shell. A
// program's own files never take a closed stream's number, so nothing is read from
// or written into them by mistake. Exit 0 means the command did what it was asked;
// any other status that the file is as it was; never a temporary file left.
TEST_F(EndToEndTest, ClosedAndFullStandardStreams) {
  const std::string work = dir.File("work");
  fs::create_directory(work);
  const std::string path = work + "/f.dat";
  // Two elements under key 1, one under another key and a partial one: list, info
  // and rekey have notes to write.
  const std::string original = StoredFile({"Ala", "ma"}, 1) + StoredFile({"kota"}, 2) + "xyz";
  const std::string rekeyed = StoredFile({"Ala", "ma"}, 3) + StoredFile({"kota"}, 2) + "xyz";
  const std::string input = "x\ny\n";
  struct Command {
    std::string name;
    std::string arguments;
    const char* needs;   // the stream without which it cannot work
    std::string result;  // the file afterwards
  };
  const Command commands[] = {
      {"list", "list " + path + " -k 1 -z --raw", "stdout", original},
      {"pack", "pack " + path + " -k 1", "stdin", StoredFile({"x", "y"}, 1)},
      {"info", "info " + path + " -k 1", "stdout", original},
      {"find-key", "find-key " + path + " --all", "stdout", original},
      {"rekey", "rekey " + path + " --from 1 --to 3", "", rekeyed},
  };
  struct Stream {
    const char* name;
    const char* redirection;
    const char* message;  // what standard error says when the stream was needed
  };
  const Stream streams[] = {
      {"stdin", "<&-", "standard input: I/O error 9 (Bad file descriptor)."},
      {"stdout", ">&-", "standard output: I/O error 9 (Bad file descriptor)."},
      {"stderr", "2>&-", nullptr},
      {"stdout", ">/dev/full", "standard output: I/O error 28 (No space left on device)."},
      {"stderr", "2>/dev/full", nullptr},
  };
  for (const Command& command : commands) {
    Write("work/f.dat", original);
    const Outcome normal = Shell("$cli " + command.arguments, input);
    ASSERT_EQ(normal.status, 0) << normal.err;
    ASSERT_EQ(Read(path), command.result);
    // Notes on standard error, which must not change the outcome.
    if (command.name == "list" || command.name == "rekey") {
      ASSERT_NE(normal.err, "") << command.name;
    }
    for (const Stream& stream : streams) {
      const std::string what = command.name + " " + stream.redirection;
      Write("work/f.dat", original);
      const Outcome outcome = Shell("$cli " + command.arguments + " " + stream.redirection, input);
      const bool needed = std::string(stream.name) == command.needs;
      EXPECT_EQ(outcome.status, needed ? 1 : 0) << what << ": " << outcome.err;
      if (outcome.status == 0) {
        EXPECT_EQ(Read(path), command.result) << what;
        if (std::string(stream.name) != "stdout") {
          EXPECT_EQ(outcome.out, normal.out) << what;
        }
        if (std::string(stream.name) != "stderr") {
          EXPECT_EQ(outcome.err, normal.err) << what;
        }
      } else {
        EXPECT_EQ(Read(path), original) << what;
        if (stream.message != nullptr) {
          EXPECT_EQ(outcome.err, "welinor-cli: " + std::string(stream.message) + "\n") << what;
        }
      }
      EXPECT_EQ(Names(work), std::vector<std::string>{"f.dat"}) << what;
    }
  }
}

// A closed stream reached by a name of its own (/dev/stdin, /proc/self/fd/0,
// /dev/fd/0) is as closed as "-": whatever the command does with the name, read it
// or replace it, it fails as a closed stream does and nothing changes. The null
// device itself, and the names of streams that are open, go on working.
TEST_F(EndToEndTest, AClosedStreamIsClosedUnderEveryName) {
  const std::string work = dir.File("work");
  fs::create_directory(work);
  const std::string path = work + "/f.dat";
  const std::string original = StoredFile({"Ala", "ma"}, 1);
  struct Stream {
    const char* redirection;
    std::vector<std::string> names;
  };
  const Stream streams[] = {
      {"<&-", {"/dev/stdin", "/proc/self/fd/0", "/dev/fd/0"}},
      {">&-", {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}},
      {"2>&-", {"/dev/stderr", "/proc/self/fd/2", "/dev/fd/2"}},
  };
  // Every place where a command takes a file's name; NAME stands for it.
  const std::vector<std::string> commands = {
      "list NAME -k 1",         "info NAME -k 1",
      "find-key NAME",          "rekey NAME --from 1 --to 3",
      "pack NAME -k 1 " + path, "pack " + path + " -k 1 NAME",
  };
  for (const Stream& stream : streams) {
    for (const std::string& name : stream.names) {
      for (std::string command : commands) {
        command.replace(command.find("NAME"), 4, name);
        const std::string what = command + " " + stream.redirection;
        Write("work/f.dat", original);
        const Outcome outcome = Shell("$cli " + what, "x\n");
        EXPECT_EQ(outcome.status, 1) << what;
        if (std::string(stream.redirection) != "2>&-") {
          EXPECT_EQ(outcome.err, "welinor-cli: " + name + ": I/O error 9 (Bad file descriptor).\n")
              << what;
        }
        EXPECT_EQ(outcome.out, "") << what;
        EXPECT_EQ(Read(path), original) << what;
        EXPECT_EQ(Names(work), std::vector<std::string>{"f.dat"}) << what;
      }
    }
  }

  const std::string made = work + "/new.dat";
  const Outcome fromNull = Shell("$cli pack " + made + " -k 1 /dev/null <&-");
  EXPECT_EQ(fromNull.status, 0) << fromNull.err;
  EXPECT_EQ(Read(made), "");
  for (const std::string& name : streams[0].names) {
    const Outcome listed = Shell("$cli list " + name + " -k 1 < " + path + " >&-  2>&-; echo $?");
    EXPECT_EQ(listed.out, "1\n") << name;  // reads standard input, but has no output
    const Outcome packed = Shell("$cli pack " + made + " -k 1 " + name + " >&- 2>&-", "x\ny\n");
    EXPECT_EQ(packed.status, 0) << name;
    EXPECT_EQ(Read(made), StoredFile({"x", "y"}, 1)) << name;
  }
}

// A pipe whose reader is gone: a note to standard error is dropped and the status
// tells what became of the file; a listing into it ends quietly as cat ends, by
// SIGPIPE, so that `set -o pipefail` sees the same as with cat.
TEST_F(EndToEndTest, APipeWhoseReaderIsGone) {
  const std::string path = dir.File("f.dat");
  // One element under key 1 and one under another: rekey has a note to write after
  // the commit, and so have list and info about what does not look intact.
  const std::string original = StoredFile({"Ala"}, 1) + StoredFile({"kota"}, 2);
  const std::string rekeyed = StoredFile({"Ala"}, 3) + StoredFile({"kota"}, 2);
  const auto deadPipeOn = [](int fd) {
    return [fd] {
      int ends[2];
      if (::pipe(ends) != 0) ::_exit(121);
      ::dup2(ends[1], fd);
      ::close(ends[0]);
      ::close(ends[1]);
    };
  };
  struct Case {
    std::string arguments;
    int deadFd;
    int status;
    std::string result;  // the file afterwards
  };
  const Case cases[] = {
      {"rekey " + path + " --from 1 --to 3", 2, 0, rekeyed},
      {"rekey " + path + " --from 1 --to 3", 1, 0, rekeyed},
      {"pack " + path + " -k 3", 2, 0, StoredFile({"x"}, 3)},
      {"list " + path + " -k 1 -z", 2, 0, original},
      {"list " + path + " -k 1 -z", 1, 128 + SIGPIPE, original},
      {"info " + path + " -k 1", 1, 128 + SIGPIPE, original},
      {"find-key " + path + " --all", 1, 128 + SIGPIPE, original},
      {"list --help", 1, 128 + SIGPIPE, original},
      {"list", 2, 2, original},  // a usage error, its message lost
  };
  for (const Case& c : cases) {
    const std::string what = c.arguments + " into a dead pipe on " + std::to_string(c.deadFd);
    Write("f.dat", original);
    const Outcome outcome = Shell("$cli " + c.arguments, "x\n", deadPipeOn(c.deadFd));
    EXPECT_EQ(outcome.status, c.status) << what << ": " << outcome.err;
    if (c.status == 128 + SIGPIPE) {
      EXPECT_EQ(outcome.err, "") << what;
    }
    EXPECT_EQ(Read(path), c.result) << what;
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{".stderr", ".stdin", ".stdout", "f.dat"}))
        << what;
  }

  // A listing larger than any pipe holds, cut short by head.
  std::vector<std::string> lines(3000, std::string(1000, 'x'));
  Write("big.dat", StoredFile(lines, 1));
  const Outcome cut = Shell("($cli list " + dir.File("big.dat") + " -k 1; echo $? >" +
                            dir.File("status") + ") | head -n1");
  EXPECT_EQ(cut.out, lines[0] + "\n");
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(Read(dir.File("status")), std::to_string(128 + SIGPIPE) + "\n");
}

// Another writer at work while pack waits for its input on a pipe: pack gives up,
// and what the other one wrote stays.
TEST_F(EndToEndTest, PackGivesUpWhenTheTargetChangesWhileItRuns) {
  const std::string work = dir.File("work");
  fs::create_directory(work);
  const std::string path = work + "/f.dat";
  const std::string fifo = dir.File("input");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string change;  // a shell command
    std::string left;
  };
  const Case cases[] = {
      {"a second run replaces it", "$cli rekey " + path + " --from 1 --to 2",
       StoredFile({"old"}, 2)},
      {"another program writes into it", "printf z >> " + path, StoredFile({"old"}, 1) + "z"},
  };
  for (const Case& c : cases) {
    Write("work/f.dat", StoredFile({"old"}, 1));
    const pid_t pack = Start("$cli pack " + path + " -k 1 < " + fifo);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "new\n", 4), 4);
    // Pack has opened the target once it holds its new file, which has no name yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!HoldsUnnamedFile(work) && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
    ASSERT_TRUE(HoldsUnnamedFile(work)) << c.what;
    ASSERT_EQ(Names(work).size(), 1u) << c.what;
    const pid_t other = ::fork();
    if (other == 0) {
      const std::string script = "cli=" + std::string(WELINOR_CLI_PATH) + "; " + c.change;
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ASSERT_EQ(status, 0) << c.what;
    ::close(writer);
    const Outcome outcome = Wait(pack);
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_EQ(outcome.err, "welinor-cli: " + path +
                               ": changed by another program meanwhile; left as that program "
                               "made it, and nothing was written.\n")
        << c.what;
    EXPECT_EQ(Read(path), c.left) << c.what;
    EXPECT_EQ(Names(work), std::vector<std::string>{"f.dat"}) << c.what;
  }
}

// On a terminal list shows control characters as "?"; into a pipe it writes every
// byte as it is.
TEST_F(EndToEndTest, ListShowsControlCharactersOnlyOnATerminal) {
  const std::string text = "\x1B]0;owned\x07|\x1B[2J|Za\xBF\xF3\xB3\xE6|\x81";
  const std::string path = Write("f.dat", StoredFile({text}, 1));
  struct Case {
    std::vector<std::string> options;
    std::string onTerminal;
    std::string intoPipe;
  };
  const Case cases[] = {
      {{},
       "?]0;owned?|?[2J|Za\u017C\u00F3\u0142\u0107|?\n",
       "\x1B]0;owned\x07|\x1B[2J|Za\u017C\u00F3\u0142\u0107|\u0081\n"},
      {{"--raw"}, "?]0;owned?|?[2J|Za\xBF\xF3\xB3\xE6|?\n", text + "\n"},
  };
  for (const Case& c : cases) {
    std::string options;
    for (const auto& option : c.options) options += " " + option;
    const Outcome piped = Shell("$cli list " + path + " -k 1" + options + " | cat");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, c.intoPipe);

    std::vector<std::string> arguments = {"list", path, "-k", "1"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome shown = OnTerminal(arguments);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, c.onTerminal);
  }
}

// Another program's lock on a file, held in a child process until the object goes:
// an flock, or a record lock of lockf.
class HeldLock {
 public:
  HeldLock(const std::string& path, bool record) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 || (record ? ::lockf(fd, F_LOCK, 0) : ::flock(fd, LOCK_EX)) != 0) ::_exit(1);
      [[maybe_unused]] const auto told = ::write(ready[1], "y", 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    const bool locked = pid_ > 0 && ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
    if (!locked) {
      End();
      throw std::runtime_error("the holder could not take its lock");
    }
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { End(); }

 private:
  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(std::exchange(pid_, -1), nullptr, 0);
  }
  pid_t pid_ = -1;
};

// The message of a run that waited for another program's lock on `path` and gave up.
std::string GaveUpOnLock(const std::string& path) {
  return "welinor-cli: " + path +
         ": another program holds a lock on it; waiting up to 5 seconds for it to let go.\n"
         "welinor-cli: " +
         path + ": another program holds a lock on it; left as it is, and nothing was written.\n";
}

// The common script pattern: the script holds a lock on the file and runs the
// program on it; or another program holds a record lock on it (lockf). The program
// waits a few seconds, says so, and gives up.
TEST_F(EndToEndTest, AnotherProgramsLockIsWaitedForAFewSecondsOnly) {
  const std::string work = dir.File("work");
  fs::create_directory(work);
  const std::string path = work + "/L.dat";
  const std::string before = StoredFile({"old"}, 5926);
  // The program run under flock(1), or beside a process that holds lockf on the file.
  const auto underLockf = [&](const std::string& command) {
    const HeldLock held(path, true);
    return Shell("$cli " + command, "new\n");
  };
  for (const bool lockf : {false, true}) {
    for (const std::string& command :
         {"rekey " + path + " --from 5926 --to 1234", "pack " + path + " -k 1234"}) {
      Write("work/L.dat", before);
      const Outcome outcome =
          lockf ? underLockf(command) : Shell("flock " + path + " $cli " + command, "new\n");
      SCOPED_TRACE(lockf ? "lockf" : "flock");
      EXPECT_EQ(outcome.status, 1) << command;
      EXPECT_EQ(outcome.err, GaveUpOnLock(path)) << command;
      EXPECT_EQ(Read(path), before) << command;
      EXPECT_EQ(Names(work), std::vector<std::string>{"L.dat"}) << command;
    }
  }
}

// A run ended while it writes its new file leaves nothing in the folder, whether
// the new file has no name yet or, where the system refuses that, has one.
TEST_F(EndToEndTest, AnInterruptedRunLeavesNothingBehind) {
  const std::string work = dir.File("work");
  fs::create_directory(work);
  const std::string path = work + "/f.dat";
  const std::string fifo = dir.File("input");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string before = StoredFile({"old"}, 1);
  struct Case {
    const char* what;
    int signal;  // 0: none sent; a file size limit that the first run of elements
                 // reaches exactly ends the run when the next one is written
  };
  const Case cases[] = {{"SIGINT", SIGINT},
                        {"SIGTERM", SIGTERM},
                        {"SIGHUP", SIGHUP},
                        {"SIGKILL", SIGKILL},
                        {"file size limit", 0}};
  for (const bool named : {false, true}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + (named ? ", named" : ", without a name");
      Write("work/f.dat", before);
      const auto setUp = [&] {
        if (named) welinor::test::RefuseFilesWithoutAName();
        if (c.signal == 0) {
          const rlimit size{ElementsPerRun * ElementSize, ElementsPerRun * ElementSize};
          if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(122);
        }
      };
      const pid_t pack = Start("exec $cli pack " + path + " -k 1 < " + fifo, {}, setUp);
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(writer, 0) << what;
      // A named new file counts once it carries its mark (or its file system keeps
      // none): a kill between its creation and its mark would leave it unmarked, as
      // it would any such run's.
      const auto marked = [&] {
        for (const std::string& name : Names(work)) {
          if (name == "f.dat") continue;
          char mark[64];
          const std::string whole = work + "/" + name;
          if (::getxattr(whole.c_str(), "user.welinor.temporary", mark, sizeof mark) > 0 ||
              errno == ENOTSUP)
            return true;
        }
        return false;
      };
      const auto started = [&] {
        return named ? Names(work).size() == 2 && marked() : HoldsUnnamedFile(work);
      };
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!started() && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
      ASSERT_TRUE(started()) << what;
      int expected = c.signal;
      if (c.signal != 0) {
        ASSERT_EQ(::write(writer, "new\n", 4), 4) << what;
        ASSERT_EQ(::kill(pack, c.signal), 0) << what;
      } else {
        std::string lines;
        for (std::size_t i = 0; i <= ElementsPerRun; ++i) lines += "line\n";
        ASSERT_EQ(::write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()))
            << what;
        expected = SIGXFSZ;
      }
      ::close(writer);
      const Outcome outcome = Wait(pack);
      EXPECT_EQ(outcome.status, 128 + expected) << what << ": " << outcome.err;
      EXPECT_EQ(Read(path), before) << what;
      if (named && c.signal == SIGKILL) {
        // No program can act on SIGKILL: a named new file stays, as it was written.
        // The next run leaves it while its run might be at work still, saying so,
        // and removes it once it was last written over a minute ago.
        std::vector<std::string> names = Names(work);
        ASSERT_EQ(names.size(), 2u) << what;
        const std::string left = names[0];
        EXPECT_EQ(left.rfind(".f.dat.", 0), 0u) << what;
        const Outcome young = Shell("$cli rekey " + path + " --from 1 --to 2");
        EXPECT_EQ(young.status, 0) << what;
        EXPECT_EQ(young.err, "welinor-cli: " + path + ": " + left +
                                 " beside it is the new file of a replacement, written less "
                                 "than a minute ago; left as it is.\n")
            << what;
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 61, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (work + "/" + left).c_str(), times, 0), 0) << what;
        const Outcome old = Shell("$cli rekey " + path + " --from 2 --to 1");
        EXPECT_EQ(old.status, 0) << what;
        EXPECT_EQ(old.err, "") << what;
      }
      EXPECT_EQ(Names(work), std::vector<std::string>{"f.dat"}) << what;
    }
  }
}

// edit while its editor runs: Ctrl+C and Ctrl+\\ are the editor's; SIGTERM and SIGKILL
// end the run, leaving the file as it was, and SIGTERM tells where the text is.
TEST_F(EndToEndTest, EditWhileTheEditorRuns) {
  const std::string before = StoredFile({"old", "other"}, 1);
  struct Case {
    const char* what;
    int signal;
    int status;
    std::string after;
    std::string start = {};  // before the run, in its shell
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, 0, StoredFile({"new", "other"}, 1)},
      {"SIGQUIT", SIGQUIT, 0, StoredFile({"new", "other"}, 1)},
      {"SIGTERM", SIGTERM, 128 + SIGTERM, before},
      {"SIGKILL", SIGKILL, 128 + SIGKILL, before},
      // Started as nohup starts it: a hang-up stays ignored.
      {"SIGHUP ignored", SIGHUP, 0, StoredFile({"new", "other"}, 1), "trap '' HUP; "},
  };
  for (const Case& c : cases) {
    const std::string path = Write("f.dat", before);
    const std::string saved = dir.File("saved");
    const std::string go = dir.File("go");
    fs::remove(saved);
    fs::remove(go);
    const std::string editor =
        test::TestEditor() + " set 1 new save note " + saved + " until " + go;
    const pid_t edit =
        Start(c.start + "TMPDIR=" + dir.File("") + " VISUAL=" + test::Quoted(editor) +
              " exec $cli edit " + path + " -k 1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(saved) && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
    ASSERT_TRUE(fs::exists(saved)) << c.what;
    ASSERT_EQ(::kill(edit, c.signal), 0) << c.what;
    // Given time to act on it before the editor ends.
    ::usleep(100000);
    Write("go", "");
    const Outcome outcome = Wait(edit);
    EXPECT_EQ(outcome.status, c.status) << c.what << ": " << outcome.err;
    EXPECT_EQ(Read(path), c.after) << c.what;
    const std::string text = Read(saved);
    if (c.signal == SIGTERM) {
      EXPECT_NE(outcome.err.find("left as it was, and the text is kept in " + text),
                std::string::npos)
          << outcome.err;
    }
    if (c.status == 0) {
      EXPECT_EQ(outcome.err, "") << c.what;
    }
    // Kept only when nothing was written.
    EXPECT_EQ(fs::exists(text), c.status != 0) << c.what;
    fs::remove_all(fs::path(text).parent_path());
  }
}

// A chmod made while the run writes its new file holds afterwards.
TEST_F(EndToEndTest, AChmodMadeMeanwhileStays) {
  const std::string path = Write("v.dat", StoredFile({"old"}, 1));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const std::string fifo = dir.File("input");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pack = Start("exec $cli pack " + path + " -k 1 < " + fifo);
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!HoldsUnnamedFile(dir.Path().string()) && std::chrono::steady_clock::now() < deadline)
    ::usleep(1000);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(::write(writer, "new\n", 4), 4);
  ::close(writer);
  const Outcome outcome = Wait(pack);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Read(path), StoredFile({"new"}, 1));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
}

// Another user's rekey in a shared folder: the new file keeps the group, the mode,
// the access control list and the extended attributes; where it could not keep
// the owner or the group without changing who may do what, the run refuses.
TEST_F(EndToEndTest, ReplacementKeepsWhoMayDoWhatOrRefuses) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  const std::string cli = ProgramForAnyone();
  const std::string shared = dir.File("shared");
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all);
  const std::string path = shared + "/g.dat";
  const std::string before = StoredFile({"group work"}, 5926);
  const std::string after = StoredFile({"group work"}, 1234);
  // user::rw- user:1002:rw- group::r-- mask::rw- other::---, as the system stores it.
  std::string acl("\x02\0\0\0", 4);
  const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    acl.append(reinterpret_cast<const char*>(&tag), 2);
    acl.append(reinterpret_cast<const char*>(&perm), 2);
    acl.append(reinterpret_cast<const char*>(&id), 4);
  };
  entry(0x01, 6, 0xFFFFFFFF);
  entry(0x02, 6, 1002);
  entry(0x04, 4, 0xFFFFFFFF);
  entry(0x10, 6, 0xFFFFFFFF);
  entry(0x20, 0, 0xFFFFFFFF);
  const std::string ownerLoses =
      "owned by another user, who would lose access to it: a new file made by this user "
      "cannot be given to them; left as it is, and nothing was written.";
  const std::string groupChanges =
      "of a group this user is not in, whose access would change: a new file made by this user "
      "cannot be given that group; left as it is, and nothing was written.";
  struct Case {
    const char* what;
    bool asRoot;  // else as user 1001, in group 1 (daemon's)
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool attributes;      // the access list and a user attribute
    const char* refusal;  // nullptr: rekeyed
    uid_t ownerAfter;
    gid_t groupAfter;
  };
  const Case cases[] = {
      // daemon is in its group 1, so keeps what it had through the group.
      {"a group member's rekey", false, 1, 1, 0660, false, nullptr, 1001, 1},
      // bin is not in group 1: as another user it would get nothing.
      {"the owner outside the group", false, 2, 1, 0660, false, ownerLoses.c_str(), 2, 1},
      {"a group the writer is not in", false, 1001, 3, 0640, false, groupChanges.c_str(), 1001, 3},
      {"a group that counts for nothing more", false, 1001, 3, 0644, false, nullptr, 1001, 1001},
      {"an access list and an attribute", false, 1001, 1, 0660, true, nullptr, 1001, 1},
      {"root keeps the owner", true, 1, 1, 0600, true, nullptr, 1, 1},
  };
  for (const Case& c : cases) {
    fs::remove(path);
    Write("shared/g.dat", before);
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (c.attributes) {
      if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
          ::setxattr(path.c_str(), "user.origin", "north", 5, 0) != 0)
        GTEST_SKIP() << "the file system of " << shared << " keeps no access lists or user "
                     << "attributes: " << std::strerror(errno);
    }
    struct stat was {};
    ASSERT_EQ(::stat(path.c_str(), &was), 0);
    const std::string as = c.asRoot ? "" : "setpriv --reuid=1001 --regid=1001 --groups=1 ";
    const Outcome outcome = Shell(as + cli + " rekey " + path + " --from 5926 --to 1234");
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    if (c.refusal == nullptr) {
      EXPECT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
      EXPECT_EQ(Read(path), after) << c.what;
    } else {
      EXPECT_EQ(outcome.status, 1) << c.what;
      EXPECT_EQ(outcome.err, "welinor-cli: " + path + ": " + c.refusal + "\n") << c.what;
      EXPECT_EQ(Read(path), before) << c.what;
      EXPECT_EQ(now.st_ino, was.st_ino) << c.what;
    }
    EXPECT_EQ(now.st_uid, c.ownerAfter) << c.what;
    EXPECT_EQ(now.st_gid, c.groupAfter) << c.what;
    // With an access list, the group's bits are its mask.
    EXPECT_EQ(now.st_mode & 07777, was.st_mode & 07777) << c.what;
    if (c.attributes) {
      char value[256];
      const ssize_t aclSize = ::getxattr(path.c_str(), "system.posix_acl_access", value, 256);
      EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(aclSize, 0))), acl)
          << c.what;
      const ssize_t origin = ::getxattr(path.c_str(), "user.origin", value, 256);
      EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(origin, 0))), "north")
          << c.what;
    }
    EXPECT_EQ(Names(shared), std::vector<std::string>{"g.dat"}) << c.what;
  }
}

// No byte of a file name reaches a terminal raw: info shows the name's controls as
// "?", and JSON writes C0 and C1 controls as escapes.
TEST_F(EndToEndTest, FileNamesReachNoTerminalRaw) {
  const std::string path = Write("c1-\x1B[31m\u009B2J.dat", StoredFile({"a"}, 7));
  const std::string shown = dir.File("c1-?[31m?2J.dat");
  const Outcome info = OnTerminal({"info", path});
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out, "file: " + shown + "\nsize: 1025 bytes\nelements: 1\ntrailing bytes: 0\n");
  // Into a pipe the name goes as it is, as list's texts do.
  EXPECT_EQ(Shell("$cli info '" + path + "' | head -n 1").out, "file: " + path + "\n");

  const std::string json = "{\"file\":\"" + dir.File("c1-\\u001b[31m\\u009b2J.dat") +
                           "\",\"size\":1025,\"elements\":1,\"trailing_bytes\":0,\"key\":7,"
                           "\"intact\":1,\"shown_whole\":1}\n";
  EXPECT_EQ(OnTerminal({"info", path, "-k", "7", "--json"}).out, json);
  EXPECT_EQ(Shell("$cli info '" + path + "' -k 7 --json").out, json);
  const Outcome found = OnTerminal({"find-key", path, "--json"});
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out.substr(0, found.out.find('\n') + 1),
            "{\"file\":\"" + dir.File("c1-\\u001b[31m\\u009b2J.dat") +
                R"(","key":7,"intact":1,"elements":1,"zero_fill":1024,"certain":true})"
                "\n");
}

// Every file is made ready before any is replaced: one that this user cannot write,
// or that lies in a folder this user cannot write, keeps all of them as they were.
TEST_F(EndToEndTest, RekeyOfSeveralFilesChangesNoneWhenOneWouldFail) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  const std::string cli = ProgramForAnyone();
  const std::string before = StoredFile({"a", "b"}, 5926);
  const std::string folder = dir.File("kept");
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 1001, 1001), 0);
  struct Case {
    const char* what;
    std::string second;  // the file that cannot be replaced
    const char* path;    // what is made read-only: the file or its folder
  };
  const Case cases[] = {{"a read-only file", dir.File("b.dat"), "b.dat"},
                        {"a read-only folder", folder + "/b.dat", "kept"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> paths = {dir.File("a.dat"), c.second, dir.File("c.dat")};
    std::string names;
    for (const std::string& path : paths) {
      welinor::test::WriteBytes(path, AsBytes(before));
      ASSERT_EQ(::chown(path.c_str(), 1001, 1001), 0);
      names += " " + path;
    }
    const std::string locked = dir.File(c.path);
    ASSERT_EQ(::chmod(locked.c_str(), fs::is_directory(locked) ? 0555 : 0444), 0);
    const std::string rekey =
        "setpriv --reuid=1001 --regid=1001 --clear-groups " + cli + " rekey" + names + " --to 1234";
    const Outcome refused = Shell(rekey);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "welinor-cli: " + paths[1] +
                  ": File access denied.\nwelinor-cli: none of the 3 files was changed.\n");
    for (const std::string& path : paths) EXPECT_EQ(Read(path), before) << path;

    ASSERT_EQ(::chmod(locked.c_str(), fs::is_directory(locked) ? 0755 : 0644), 0);
    const Outcome done = Shell(rekey);
    EXPECT_EQ(done.status, 0) << done.err;
    for (const std::string& path : paths)
      EXPECT_EQ(Read(path), StoredFile({"a", "b"}, 1234)) << path;
    // No new file left beside any of them.
    const bool inFolder = c.second != dir.File("b.dat");
    std::vector<std::string> left = {".stderr", ".stdin", ".stdout",    "a.dat",
                                     "c.dat",   "kept",   "welinor-cli"};
    if (!inFolder) left.insert(left.begin() + 4, "b.dat");
    EXPECT_EQ(Names(dir.Path()), left);
    EXPECT_EQ(Names(folder),
              inFolder ? std::vector<std::string>{"b.dat"} : std::vector<std::string>{});
    fs::remove(paths[1]);
  }
}

// Another program's lock on one of the files, an flock or a record lock, is found
// before any file is replaced: none is changed, and the locked one is named.
TEST_F(EndToEndTest, RekeyOfSeveralFilesChangesNoneWhileAnotherProgramLocksOne) {
  const std::string before = StoredFile({"a", "b"}, 5926);
  for (const bool record : {false, true}) {
    SCOPED_TRACE(record ? "lockf" : "flock");
    const std::string a = Write("a.dat", before);
    const std::string b = Write("b.dat", before);
    const std::string c = Write("c.dat", before);
    const HeldLock held(b, record);
    const Outcome outcome = Shell("$cli rekey " + a + " " + b + " " + c + " --to 1234");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, GaveUpOnLock(b) + "welinor-cli: none of the 3 files was changed.\n");
    for (const std::string& path : {a, b, c}) EXPECT_EQ(Read(path), before) << path;
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{".stderr", ".stdin", ".stdout", "a.dat",
                                                           "b.dat", "c.dat"}));
  }
}

// A replacement that fails after others were made is told with what became of each
// file. Here another program takes a record lock on b.dat once the run holds its
// turn, while the run waits for c.dat: the lock is found again at the replacement.
TEST_F(EndToEndTest, RekeyOfSeveralFilesNamesWhatWasChangedWhenALateReplacementFails) {
  const std::string before = StoredFile({"a", "b"}, 5926);
  const std::string a = Write("a.dat", before);
  const std::string b = Write("b.dat", before);
  const std::string c = Write("c.dat", before);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    ::close(ready[0]);
    const int last = ::open(c.c_str(), O_RDWR | O_CLOEXEC);
    const int second = ::open(b.c_str(), O_RDWR | O_CLOEXEC);
    if (last < 0 || second < 0 || ::flock(last, LOCK_EX) != 0) ::_exit(1);
    [[maybe_unused]] const auto told = ::write(ready[1], "y", 1);
    // The run holds b.dat's turn once no flock can be taken on it.
    while (::flock(second, LOCK_EX | LOCK_NB) == 0) {
      ::flock(second, LOCK_UN);
      ::usleep(1000);
    }
    if (::lockf(second, F_LOCK, 0) != 0) ::_exit(1);
    ::close(last);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  const Outcome outcome = Shell("$cli rekey " + a + " " + b + " " + c + " --to 1234");
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find(GaveUpOnLock(b) + "welinor-cli: re-enciphered: " + a +
                             "; left as they were: " + b + ", " + c + ".\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(Read(a), StoredFile({"a", "b"}, 1234));
  EXPECT_EQ(Read(b), before);
  EXPECT_EQ(Read(c), before);
}

// A second run on a file whose turn a first run holds, from its check to its
// replacement, waits for it as for any replacement of the file; once the first run
// is done, the second finds the file changed and leaves it as the first made it.
// Here the first run holds its turns while it waits for another program's lock.
TEST_F(EndToEndTest, ASecondRekeyWaitsWhileTheFirstHoldsItsTurns) {
  const std::string before = StoredFile({"a", "b"}, 5926);
  const std::string a = Write("a.dat", before);
  const std::string b = Write("b.dat", before);
  const std::string c = Write("c.dat", before);
  const std::string first = dir.File(".first");
  const Outcome outcome = Shell("flock " + c +
                                " sleep 3 & "
                                "while flock -n " +
                                c +
                                " true; do sleep 0.01; done; "
                                "$cli rekey " +
                                a + " " + b + " " + c + " --to 1234 2>" + first +
                                " & run=$!; "
                                "while flock -n " +
                                a +
                                " true; do sleep 0.01; done; "
                                "$cli rekey " +
                                a +
                                " --to 77; echo \"second $?\"; "
                                "wait $run; echo \"first $?\"");
  EXPECT_EQ(outcome.out, "second 1\nfirst 0\n") << outcome.err;
  EXPECT_EQ(outcome.err, "welinor-cli: " + a +
                             ": another program holds a lock on it; waiting up to 5 seconds for "
                             "it to let go.\nwelinor-cli: " +
                             a + ": " + ChangedMeanwhile + ".\n");
  EXPECT_EQ(Read(first), "welinor-cli: " + c +
                             ": another program holds a lock on it; waiting up to 5 seconds for "
                             "it to let go.\n");
  for (const std::string& path : {a, b, c}) EXPECT_EQ(Read(path), StoredFile({"a", "b"}, 1234));
}

// A file named twice, by one name or through a link, is re-enciphered once.
TEST_F(EndToEndTest, RekeyOfAFileNamedTwiceReenciphersItOnce) {
  const std::string a = Write("a.dat", StoredFile({"a"}, 5926));
  ASSERT_EQ(::symlink("a.dat", dir.File("same.dat").c_str()), 0);
  const Outcome outcome =
      Shell("$cli rekey " + a + " " + dir.File("same.dat") + " " + a + " --to 1234");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Read(a), StoredFile({"a"}, 1234));
}

}  // namespace
}  // namespace welinor::cli
