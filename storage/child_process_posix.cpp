#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "storage/child_process.h"
#include "storage/io_error.h"

extern char** environ;

namespace welinor {

namespace {

// What the handler of an ending signal writes; set before it is installed.
const char* EndNoteText = nullptr;
std::size_t EndNoteSize = 0;
struct sigaction FormerTerm {};
struct sigaction FormerHup {};

void NoteAndEnd(int signal) {
  if (EndNoteText) {
    const ssize_t written = ::write(STDERR_FILENO, EndNoteText, EndNoteSize);
    (void)written;
  }
  // The signal is held until this returns, and then ends the process as before.
  ::sigaction(signal, signal == SIGTERM ? &FormerTerm : &FormerHup, nullptr);
  ::raise(signal);
}

// Sets what a signal does for the life of the object, and puts back what it did.
class SignalAction {
 public:
  // With `former`, a signal the process was started ignoring (nohup) stays ignored.
  SignalAction(int signal, void (*handler)(int), struct sigaction* former = nullptr)
      : signal_(signal) {
    ::sigaction(signal, nullptr, &former_);
    if (former) {
      *former = former_;
      if (former_.sa_handler == SIG_IGN) return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
  SignalAction(const SignalAction&) = delete;
  SignalAction& operator=(const SignalAction&) = delete;
  ~SignalAction() { ::sigaction(signal_, &former_, nullptr); }

 private:
  int signal_;
  struct sigaction former_ {};
};

std::string HowEnded(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with status " + std::to_string(status);
}

}  // namespace

std::optional<std::string> EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::string PlainEditorCommand() { return "vi"; }

std::string MakePrivateFolder(const std::string& prefix) {
  std::string folder = EnvironmentText("TMPDIR").value_or("/tmp");
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  std::string name = folder + "/" + prefix + "XXXXXX";
  // mkdtemp makes it with mode 0700, whatever the umask.
  if (!::mkdtemp(name.data())) {
    const int code = errno;
    throw IoError(IoErrorKind::System, std::error_code(code, std::generic_category()),
                  SystemErrorText(code), folder);
  }
  return name;
}

ProgramEnd RunEditorOn(const std::string& command, const std::string& file,
                       const std::string& endNote) {
  EndNoteText = endNote.c_str();
  EndNoteSize = endNote.size();
  const SignalAction interrupt(SIGINT, SIG_IGN);
  const SignalAction quit(SIGQUIT, SIG_IGN);
  const SignalAction term(SIGTERM, NoteAndEnd, &FormerTerm);
  const SignalAction hangUp(SIGHUP, NoteAndEnd, &FormerHup);

  // The editor starts as from a shell: every signal as it comes, SIGPIPE included,
  // which this program ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
    sigaddset(&defaults, signal);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // As git: the command may hold options and quoting, and the file comes as "$1".
  const std::string script = command + " \"$@\"";
  std::vector<char*> arguments = {
      const_cast<char*>("sh"),           const_cast<char*>("-c"),
      const_cast<char*>(script.c_str()), const_cast<char*>(command.c_str()),
      const_cast<char*>(file.c_str()),   nullptr};
  pid_t child = 0;
  const int failed =
      ::posix_spawn(&child, "/bin/sh", nullptr, &attributes, arguments.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0)
    throw std::runtime_error("cannot start the editor " + command + " (" + SystemErrorText(failed) +
                             ")");
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR)
      throw std::runtime_error("lost the editor " + command + " (" + SystemErrorText(errno) + ")");
  }
  EndNoteText = nullptr;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, {}};
  return {false, HowEnded(status)};
}

}  // namespace welinor
