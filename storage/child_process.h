#pragma once

#include <optional>
#include <string>

namespace welinor {

// An environment variable as UTF-8; nothing when it is unset or empty, as git takes
// an empty EDITOR for none.
std::optional<std::string> EnvironmentText(const char* name);

// The system's plain text editor: vi on POSIX, Notepad on Windows.
std::string PlainEditorCommand();

// A new folder only this user may enter (mode 0700 on POSIX) in the system's folder
// for temporary files ($TMPDIR, else /tmp; %TEMP% on Windows). Returns its path.
std::string MakePrivateFolder(const std::string& prefix);

// How a program run to its end ended.
struct ProgramEnd {
  bool succeeded = false;
  std::string how;  // "exited with status 1", "was killed by signal 9"; empty on success
};

// Runs `command` on `file` as git runs its core.editor, and waits for it to end.
// POSIX: through sh -c with the file as an argument, so that `code --wait` works;
// Windows: a command line whose first word is the program, the file quoted after it.
// Meanwhile Ctrl+C and Ctrl+\ belong to the editor and are ignored here; should
// this process be ended meanwhile by SIGTERM or SIGHUP, `endNote` is written to
// standard error first. Throws std::runtime_error when the program cannot start.
ProgramEnd RunEditorOn(const std::string& command, const std::string& file,
                       const std::string& endNote);

}  // namespace welinor
