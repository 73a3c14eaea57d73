#pragma once

// Internal to storage/: what the POSIX file, the carrying of its access and its
// replacement share. Nothing here is for the layers above.

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "storage/native_file.h"

namespace welinor {

std::string FolderOf(const std::string& path);
std::string BaseOf(const std::string& path);

// A code passed through as the system gave it is shown as the system's code, also
// where it equals one of the element file's own. The failure names `name`;
// `lookedFor`, where given, is the path the file was looked for under, which tells
// a missing file from a missing folder.
[[noreturn]] void ThrowCode(int error, const std::string& name, const std::string& lookedFor = {});
// A call on the open file `name` failed.
[[noreturn]] void ThrowErrno(const std::string& name);
// Looking for the file at `path` failed.
[[noreturn]] void ThrowLookupErrno(const std::string& path);

// A call that a signal cut short is made again.
template <typename Call>
auto Retrying(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Opens what the standard stream `fd`, which the process was started without, is
// taken by, and notes it, so that a name leading to it opens nothing.
int OpenPlaceholder(int fd);

// openat, above the standard streams, refusing their placeholders; sets errno and
// returns -1 on failure.
int OpenAt(int folder, const std::string& path, int flags, mode_t mode = 0);

// What a name that leads to no regular file is refused as; empty for a regular file.
std::string NotAFile(mode_t mode);
// A pipe or a socket: opening it reaches the programs at its other end.
bool IsStream(mode_t mode);
[[noreturn]] void FailNotOpened(const std::string& path, mode_t mode,
                                const char* why = ", so it was not opened");

FileIdentity IdentityOf(const struct stat& info);
FileStamp StampOf(const struct stat& info);

}  // namespace welinor
