// The new files of a POSIX replacement: their names beside the target, the mark
// that tells them from other files, and the clean-up of those a killed run left.

#include "storage/replacement_leftovers_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "storage/file_access_posix.h"
#include "storage/io_error.h"
#include "storage/posix_io.h"
#include "storage/replacement_name.h"

namespace welinor {

namespace {

std::string MarkFor(const struct stat& info) {
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

}  // namespace

// Where the file system keeps no extended attributes, the name of a new file
// linked beside its target is its mark: made of its own device and inode (and
// of which try it was, where the name was taken), so that no other file carries
// it but by a rare chance (32 bits a name, a hundred names a file). FNV-1a, which
// stays the same across builds and versions, as the names must.
std::uint32_t OwnNameSeed(const struct stat& info, unsigned attempt) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::uint64_t part :
       {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(attempt)})
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (part >> (8 * byte)) & 0xFF;
      hash *= 1099511628211ull;
    }
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// The name NameBeside would give with `seed` for its randomness.
std::string NameBesideFrom(int folder, const std::string& replaced, std::uint32_t seed) {
  const long nameMax = ::fpathconf(folder, _PC_NAME_MAX);
  return ReplacementName(replaced, seed,
                         {.bytes = static_cast<std::size_t>(nameMax > 0 ? nameMax : NAME_MAX)});
}

// A random name for a file beside `replaced` in `folder`, as long as the folder allows.
std::string NameBeside(int folder, const std::string& replaced, std::random_device& random) {
  return NameBesideFrom(folder, replaced, static_cast<std::uint32_t>(random()));
}

// Marks the new file `fd` as this layer's and takes a lock on it, which it holds
// while it lives, so that no later run removes it. Where the file system keeps no
// extended attributes or no locks, the file goes without.
void MarkAsOwn(int fd) {
  ::flock(fd, LOCK_EX | LOCK_NB);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  const std::string mark = MarkFor(info);
  ::fsetxattr(fd, TemporaryMark, mark.data(), mark.size(), 0);
}

// An earlier replacement's new file is left beside its target only when its
// process was killed (SIGKILL, a crash, a power cut) after the file got its name.
// Looked at before a new one is written: one that carries the mark, was last
// written over a minute ago and whose lock nobody holds is removed. Returns why
// the file `name` in `folder` is left, or nothing once it is removed.
std::optional<std::string> RemoveIfLeftOver(int folder, const std::string& replaced,
                                            const std::string& name) {
  const int fd = OpenAt(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  const auto because = [&](const std::string& why) {
    if (fd >= 0) ::close(fd);
    return std::optional<std::string>(name + " beside it " + why + "; left as it is");
  };
  if (fd < 0) {
    const std::string words = SystemErrorText(errno);
    return because("could not be looked at" + (words.empty() ? "" : " (" + words + ")"));
  }
  struct stat info {};
  const auto mark = Attribute(fd, TemporaryMark);
  const bool noAttributes = !mark && (errno == ENOTSUP || errno == EOPNOTSUPP);
  const auto marked = [&] {
    if (mark) return std::string(mark->begin(), mark->end()) == MarkFor(info);
    for (unsigned attempt = 0; noAttributes && attempt < NameTries; ++attempt)
      if (NameBesideFrom(folder, replaced, OwnNameSeed(info, attempt)) == name) return true;
    return false;
  };
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !marked())
    return because(
        "is named as this program names its new files, but is not marked as one of them");
  // Only the user's own runs are cleared up after, root's included.
  if (info.st_uid != ::geteuid()) return because("is the new file of another user's replacement");
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    return because("is the new file of a replacement still at work");
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec - info.st_mtim.tv_sec <= 60)
    return because("is the new file of a replacement, written less than a minute ago");
  // Still the file looked at, under its lock.
  struct stat found {};
  if (::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
      found.st_dev != info.st_dev || found.st_ino != info.st_ino)
    return because("changed while it was looked at");
  if (::unlinkat(folder, name.c_str(), 0) != 0) {
    const std::string words = SystemErrorText(errno);
    return because("was left by an unfinished replacement, but could not be removed" +
                   (words.empty() ? "" : " (" + words + ")"));
  }
  ::close(fd);
  return std::nullopt;
}

// The names in `folder` that NameBeside gives for `replaced`.
std::vector<std::string> NamedAsNewFiles(int folder, const std::string& replaced) {
  const std::string sample = NameBesideFrom(folder, replaced, 0);
  constexpr std::size_t Suffix = 6;
  const std::string prefix = sample.substr(0, sample.size() - Suffix);
  std::vector<std::string> names;
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() != sample.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool suffix = true;
    for (std::size_t at = prefix.size(); at < name.size(); ++at) {
      const char c = name[at];
      suffix =
          suffix && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    }
    if (suffix) names.push_back(name);
  }
  ::closedir(listing);
  return names;
}

}  // namespace welinor
