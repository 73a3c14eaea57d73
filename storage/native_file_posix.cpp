#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "storage/io_error.h"
#include "storage/native_file.h"
#include "storage/replacement_name.h"

namespace welinor {

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ENOENT means either a missing file or a missing folder on the way to it;
// the two get different codes, so look at the folder.
int CodeForErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT: {
      struct stat info {};
      if (!path.empty() && path.find('/') != std::string::npos &&
          (::stat(FolderOf(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
        return IoErrorInvalidFilename;
      return IoErrorFileNotFound;
    }
    case ENOTDIR:
      return IoErrorInvalidFilename;
    case EMFILE:
    case ENFILE:
      return IoErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
      return IoErrorAccessDenied;
    default:
      return error;
  }
}

// A code passed through as the system gave it is shown as the system's code, also
// where it equals one of the element file's own (EIO would read "File access denied").
// The failure names `name`; `lookedFor`, where given, is the path the file was looked
// for under, which tells a missing file from a missing folder.
[[noreturn]] void ThrowCode(int error, const std::string& name, const std::string& lookedFor = {}) {
  const int code = CodeForErrno(error, lookedFor);
  if (code == error && error != ENOENT)
    throw IoError(code, "I/O error " + std::to_string(code), name);
  throw IoError(code, IoErrorMessage(code), name);
}

// A call on the open file `name` failed.
[[noreturn]] void ThrowErrno(const std::string& name) { ThrowCode(errno, name); }

// Looking for the file at `path` failed.
[[noreturn]] void ThrowLookupErrno(const std::string& path) { ThrowCode(errno, path, path); }

// A call that a signal cut short is made again.
template <typename Call>
auto Retrying(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// A descriptor the system handed out in place of a closed standard stream would be
// read or written as that stream by whatever uses it; move it out of their way.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

// The file put in the place of each standard stream the process was started
// without, as (device, inode); set once, before any file is opened.
std::optional<std::pair<dev_t, ino_t>> Placeholders[3];
bool AnyPlaceholder = false;

// A sealed memory file of its own reads as empty and takes no writes, as the null
// device does, but no other file is the same file: a name that reaches it
// (/dev/stdin, /proc/self/fd/0, /dev/fd/0) can be told from /dev/null itself.
int OpenPlaceholder(int fd) {
  const int memory = ::memfd_create("closed standard stream", MFD_ALLOW_SEALING);
  if (memory >= 0) {
    ::fcntl(memory, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK);
    struct stat info {};
    if (memory == fd && ::fstat(memory, &info) == 0) {
      Placeholders[fd] = std::pair(info.st_dev, info.st_ino);
      AnyPlaceholder = true;
    }
    return memory;
  }
  // No memory files here: the stream stays taken, and its other names reach the
  // null device, which cannot be told from /dev/null.
  return ::open("/dev/null", O_RDWR | O_NOCTTY);
}

// A name that leads to a closed standard stream's placeholder opens what the stream
// is: closed.
int RefusingClosedStreams(int fd) {
  if (fd < 0 || !AnyPlaceholder) return fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fd;
  for (const auto& placeholder : Placeholders) {
    if (placeholder && placeholder->first == info.st_dev && placeholder->second == info.st_ino) {
      ::close(fd);
      errno = EBADF;
      return -1;
    }
  }
  return fd;
}

// Sets errno and returns -1 on failure.
int OpenAt(int folder, const std::string& path, int flags, mode_t mode = 0) {
  // The system would see the name only up to the zero and open another file.
  if (path.find('\0') != std::string::npos) ThrowCode(EINVAL, path);
  return RefusingClosedStreams(AboveStandardStreams(Retrying(
      [&] { return ::openat(folder, path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode); })));
}

// What a name that leads to no regular file is refused as; empty for a regular file.
std::string NotAFile(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISFIFO(mode)) return "a named pipe, not a file";
  if (S_ISSOCK(mode)) return "a socket, not a file";
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
  return "not a regular file";
}

// A pipe or a socket: opening it reaches the programs at its other end.
bool IsStream(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode); }

[[noreturn]] void FailNotOpened(const std::string& path, mode_t mode,
                                const char* why = ", so it was not opened") {
  throw ReplacementRefused(NotAFile(mode) + why, path);
}

int OpenOrThrow(const std::string& path, int flags) {
  const int fd = OpenAt(AT_FDCWD, path, flags, 0666);
  if (fd < 0) ThrowLookupErrno(path);
  return fd;
}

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
constexpr unsigned NameAttempts = 100;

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

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

FileStamp StampOf(const struct stat& info) {
  return {IdentityOf(info),
          static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

// A name in `folder` that is a symbolic link is followed as the system followed it
// when it opened the file, but relative to each folder's descriptor, so that no
// path is built longer than the system takes in one call. Returns the descriptor
// of the folder that holds `base`, the file itself, or -1; `folder` is taken over.
int FollowLinks(int folder, std::string& base) {
  for (int step = 0; step < 40 && folder >= 0; ++step) {
    struct stat info {};
    if (::fstatat(folder, base.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
      return folder;
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(folder, base.c_str(), text, sizeof text);
    // Where a step fails, the check after this finds the name does not hold the file.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return folder;
    const std::string link(text, static_cast<std::size_t>(length));
    const int next = OpenAt(folder, FolderOf(link), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
    base = BaseOf(link);
  }
  return folder;
}

// Does nothing but cut a wait short.
extern "C" void WakeFromLockWait(int) {}

// Whether another program holds a record lock (fcntl, lockf) on some part of the
// file, which a replacement would change under it. Asked before this program takes
// its own lock, which on NFS the system keeps as a record lock too.
bool RecordLocked(int fd) {
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &query) != 0) {
    // A system before open file description locks asks as the process.
    if (errno != EINVAL) return false;  // a file system without locks
    query = {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &query) != 0) return false;
  }
  return query.l_type != F_UNLCK;
}

// Takes the lock on `fd` that two replacements of one file take turns by, waiting
// at most `limit` while another program holds it or a record lock on it. The wait
// for the lock is the system's own, so the holder's system lists this process as
// waiting; a timer signal cuts it short now and then to look at the clock. A record
// lock is looked at again every 20 ms. False when the time ran out.
bool TakeLock(int fd, std::chrono::milliseconds limit, const std::function<void()>& stillWaiting) {
  const auto start = std::chrono::steady_clock::now();
  bool told = false;
  // Whether the time is up; says once that the wait goes on, when it has lasted a second.
  const auto timeUp = [&] {
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= limit) return true;
    if (!told && waited >= std::chrono::seconds(1) && stillWaiting) {
      told = true;
      stillWaiting();
    }
    return false;
  };
  while (RecordLocked(fd)) {
    if (timeUp()) return false;
    const timespec pause{0, 20000000};
    ::nanosleep(&pause, nullptr);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  // A file system without locks: the check that follows is all there is.
  if (errno != EWOULDBLOCK) return true;
  if (timeUp()) return false;

  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigset_t mask;
  ::pthread_sigmask(SIG_UNBLOCK, &alarm, &mask);
  struct sigaction wake {};
  wake.sa_handler = WakeFromLockWait;  // without SA_RESTART, so that flock returns
  sigemptyset(&wake.sa_mask);
  struct sigaction previous {};
  ::sigaction(SIGALRM, &wake, &previous);
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGALRM;
  event._sigev_un._tid = ::gettid();  // this thread only: the one waiting
  timer_t timer{};
  const bool timed = ::timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
  if (timed) {
    const itimerspec every{{0, 100000000}, {0, 100000000}};
    ::timer_settime(timer, 0, &every, nullptr);
  }

  bool locked = false;
  while (timed) {
    if (::flock(fd, LOCK_EX) == 0 || errno != EINTR) {
      locked = true;
      break;
    }
    if (timeUp()) break;
  }

  // No alarm may arrive once the old action is back.
  ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  if (timed) ::timer_delete(timer);
  const timespec now{};
  while (::sigtimedwait(&alarm, nullptr, &now) > 0) {
  }
  ::sigaction(SIGALRM, &previous, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  return locked;
}

// New files that have a name but are not yet in place, for a signal handler to
// remove: a slot is taken while `folder` is -2, and usable once it is a descriptor.
struct UnfinishedName {
  std::atomic<int> folder{-1};
  char name[NAME_MAX + 1] = {};
};
UnfinishedName unfinished[8];

int RememberUnfinished(int folder, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  for (int slot = 0; slot < static_cast<int>(std::size(unfinished)); ++slot) {
    int free = -1;
    if (!unfinished[slot].folder.compare_exchange_strong(free, -2)) continue;
    std::memcpy(unfinished[slot].name, name.c_str(), name.size() + 1);
    unfinished[slot].folder.store(folder);
    return slot;
  }
  return -1;
}

void ForgetUnfinished(int slot) noexcept {
  if (slot >= 0) unfinished[slot].folder.store(-1);
}

extern "C" void RemoveUnfinishedAndEnd(int signal) {
  for (auto& entry : unfinished) {
    const int folder = entry.folder.load();
    if (folder >= 0) ::unlinkat(folder, entry.name, 0);
  }
  // The handler was reset on entry: the signal, now pending, ends the process
  // once the handler returns, with the status it would have had.
  ::raise(signal);
}

// What a replacement's new file carries, set on its descriptor before it has a name:
// the file's own device and inode, so that a copy made with its attributes
// (cp -a, rsync -X) is not taken for it.
constexpr char TemporaryMark[] = "user.welinor.temporary";

// An access control list as the system stores it in system.posix_acl_access.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};
constexpr std::uint16_t AclUser = 0x02, AclGroupObj = 0x04, AclGroup = 0x08, AclMask = 0x10;

std::vector<AclEntry> ParseAcl(const std::vector<char>& value) {
  std::vector<AclEntry> entries;
  if (value.size() < 4) return entries;
  for (std::size_t at = 4; at + 8 <= value.size(); at += 8) {
    AclEntry entry{};
    std::memcpy(&entry.tag, value.data() + at, 2);
    std::memcpy(&entry.perm, value.data() + at + 2, 2);
    std::memcpy(&entry.id, value.data() + at + 4, 4);
    entries.push_back(entry);
  }
  return entries;
}

bool InGroup(uid_t user, gid_t group) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return false;  // a user the system cannot name: counted as in no group
  if (entry.pw_gid == group) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  return false;
}

// The value of one extended attribute, or nothing.
std::optional<std::vector<char>> Attribute(int fd, const char* name) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::vector<char> value(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;  // grown meanwhile: ask again
  }
}

std::vector<std::string> AttributeNames(int fd) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0) return {};
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;
    std::vector<std::string> names;
    for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
      names.emplace_back(list.data() + at);
      at += names.back().size() + 1;
    }
    return names;
  }
}

// What user `user`, who is not the owner, may do with a file of `mode` and group
// `group` under access control list `acl` (empty: none), in the bits of "other".
// Where several of the user's groups apply, a request is granted when one of them
// grants it whole, so the greatest of them is only counted when it holds the rest.
unsigned AccessOfNonOwner(uid_t user, mode_t mode, gid_t group, const std::vector<AclEntry>& acl) {
  unsigned mask = 7;
  for (const auto& entry : acl)
    if (entry.tag == AclMask) mask = entry.perm & 7u;
  std::vector<unsigned> groups;
  for (const auto& entry : acl) {
    if (entry.tag == AclUser && entry.id == user) return entry.perm & mask;
    if (entry.tag == AclGroupObj && InGroup(user, group)) groups.push_back(entry.perm & mask);
    if (entry.tag == AclGroup && InGroup(user, entry.id)) groups.push_back(entry.perm & mask);
  }
  if (acl.empty() && InGroup(user, group)) groups.push_back((mode >> 3) & 7u);
  if (groups.empty()) return mode & 7u;
  unsigned whole = 0;
  for (const unsigned bits : groups) {
    bool holdsAll = true;
    for (const unsigned other : groups) holdsAll = holdsAll && (other & ~bits) == 0;
    if (holdsAll) whole = bits;
  }
  // No one entry holds all the others: only what every entry grants is sure.
  if (whole == 0 && !groups.empty()) {
    whole = 7;
    for (const unsigned bits : groups) whole &= bits;
  }
  return whole;
}

[[noreturn]] void Refuse(const std::string& why, const std::string& target) {
  throw ReplacementRefused(why + "; left as it is, and nothing was written", target);
}

// Gives the new file `to` what the replaced file `from` has (`info`): its group, its
// owner where this user may give a file away (only root may), its extended
// attributes, the access control list among them, and its mode. Refuses where what
// cannot be carried over would change who may do what with the file. With `apply`
// false it only gives the group and looks whether it would refuse. Failures name
// `target`.
void CarryAttributes(int from, const struct stat& info, int to, bool apply,
                     const std::string& target) {
  bool ownerKept = info.st_uid == ::geteuid();
  bool groupKept = false;
  if (::geteuid() == 0 && ::fchown(to, info.st_uid, info.st_gid) == 0) {
    ownerKept = groupKept = true;
  } else {
    // A user may give a file of theirs any group they are in.
    groupKept = ::fchown(to, static_cast<uid_t>(-1), info.st_gid) == 0;
  }
  struct stat made {};
  if (::fstat(to, &made) != 0) ThrowErrno(target);
  std::vector<AclEntry> acl;
  if (const auto value = Attribute(from, "system.posix_acl_access")) acl = ParseAcl(*value);

  mode_t mode = info.st_mode & 07777;
  if (!ownerKept) {
    const unsigned had = (mode >> 6) & 7u;
    if ((had & ~AccessOfNonOwner(info.st_uid, mode, made.st_gid, acl)) != 0)
      Refuse(
          "owned by another user, who would lose access to it: a new file made by this "
          "user cannot be given to them",
          target);
    mode &= ~static_cast<mode_t>(S_ISUID);
  }
  if (!groupKept) {
    unsigned group = (mode >> 3) & 7u;
    unsigned mask = 7;
    for (const auto& entry : acl)
      if (entry.tag == AclMask) mask = entry.perm & 7u;
    for (const auto& entry : acl)
      if (entry.tag == AclGroupObj) group = entry.perm & mask;
    // Those of the file's group would lose what they had, those of this user's
    // group would gain it; only where the group counts for no more than anyone
    // else is nothing changed.
    if (group != (mode & 7u))
      Refuse(
          "of a group this user is not in, whose access would change: a new file made by "
          "this user cannot be given that group",
          target);
    mode &= ~static_cast<mode_t>(S_ISGID);
  }
  if (!apply) return;

  for (const std::string& name : AttributeNames(from)) {
    // A mark a replacement killed at its end left on the target is no user's.
    if (name == TemporaryMark) continue;
    const auto value = Attribute(from, name.c_str());
    if (!value) continue;  // removed meanwhile
    if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) == 0) continue;
    // Security labels are the system's to give; the new file has its own.
    if (name.rfind("security.", 0) == 0) continue;
    const std::string words = SystemErrorText(errno);
    Refuse("its extended attribute " + name + " cannot be carried over to a new file" +
               (words.empty() ? std::string() : " (" + words + ")"),
           target);
  }
  // The mode last: a change of owner may have cleared the set-id bits, and with an
  // access control list the group's bits are its mask.
  if (::fchmod(to, mode) != 0) ThrowErrno(target);
}

std::string MarkFor(const struct stat& info) {
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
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
    for (unsigned attempt = 0; noAttributes && attempt <= NameAttempts; ++attempt)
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

}  // namespace

std::string SystemErrorText(int code) {
  const char* text = std::strerror(code);
  std::string words = text != nullptr ? text : "";
  if (words.rfind("Unknown error", 0) == 0) return {};
  while (!words.empty() && (words.back() == '.' || words.back() == ' ')) words.pop_back();
  return words;
}

bool IsBrokenPipe(const IoError& error) { return error.Code() == EPIPE; }

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

NameLookup LookUpName(const std::string& path) {
  struct stat info {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0) return {};
  return {true, static_cast<std::uint64_t>(info.st_size), NotAFile(info.st_mode)};
}

std::string FullName(const std::string& name) {
  std::string whole = name;
  if (!name.starts_with('/')) {
    std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
    // Without a current folder the system takes the name as it is too.
    if (current == nullptr) return name;
    whole = std::string(current.get()) + "/" + name;
  }
  std::string full;
  std::size_t start = 0;
  std::string_view last;
  while (start <= whole.size()) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    last = std::string_view(whole).substr(start, end - start);
    if (!last.empty() && last != ".") {
      full += '/';
      full += last;
    }
    start = end + 1;
  }
  // A name that ends in a separator, or in ".", names a folder, and must go on doing so.
  if (full.empty() || last.empty() || last == ".") full += '/';
  return full;
}

std::string ResolvedFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr),
                                                       &std::free);
  return resolved != nullptr ? std::string(resolved.get()) : folder;
}

StandardStreams TakeStandardStreams() {
  bool closed[3] = {};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    closed[fd] = true;
    // The lowest free number is this one; should it be taken meanwhile, every file
    // opened later is moved above the streams anyway.
    const int placeholder = OpenPlaceholder(fd);
    if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
  }
  const auto take = [&](int fd, NativeFile stream) {
    // Closed, but still named: it fails as the closed stream it is.
    if (closed[fd]) stream.Close();
    return stream;
  };
  return {take(STDIN_FILENO, NativeFile::StandardInput()),
          take(STDOUT_FILENO, NativeFile::StandardOutput()),
          take(STDERR_FILENO, NativeFile::StandardError())};
}

void NativeFile::Discard() noexcept {
  const int fd = std::exchange(handle_, InvalidHandle);
  if (fd != InvalidHandle && owned_) ::close(fd);
}

NativeFile NativeFile::OpenReadWrite(const std::string& path) {
  if (path.find('\0') != std::string::npos) ThrowCode(EINVAL, path);
  struct stat before {};
  const bool seen = ::stat(path.c_str(), &before) == 0;
  if (seen && IsStream(before.st_mode)) FailNotOpened(path, before.st_mode);
  // Without waiting, should a pipe take the name meanwhile: it is refused below.
  NativeFile file(OpenOrThrow(path, O_RDWR | O_NONBLOCK), path);
  struct stat after {};
  if (::fstat(file.handle_, &after) != 0) ThrowErrno(path);
  if (IsStream(after.st_mode)) FailNotOpened(path, after.st_mode);
  if (seen && (after.st_dev != before.st_dev || after.st_ino != before.st_ino))
    throw ReplacementRefused(ChangedMeanwhile, path);
  const int flags = ::fcntl(file.handle_, F_GETFL);
  if (flags < 0 || ::fcntl(file.handle_, F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowErrno(path);
  return file;
}

NativeFile NativeFile::CreateReadWrite(const std::string& path) {
  return NativeFile(OpenOrThrow(path, O_RDWR | O_CREAT | O_TRUNC), path);
}

NativeFile NativeFile::OpenReadOnly(const std::string& path) {
  return NativeFile(OpenOrThrow(path, O_RDONLY), path);
}

NativeFile NativeFile::StandardInput() { return NativeFile(STDIN_FILENO, "standard input", false); }

NativeFile NativeFile::StandardOutput() {
  return NativeFile(STDOUT_FILENO, "standard output", false);
}

NativeFile NativeFile::StandardError() {
  return NativeFile(STDERR_FILENO, "standard error", false);
}

// A terminal gives every program started in it its streams; there is nothing to borrow.
std::optional<NativeFile> NativeFile::ParentConsole() { return std::nullopt; }

std::size_t NativeFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  const ssize_t count = Retrying(
      [&] { return ::pread(handle_, buffer.data(), buffer.size(), static_cast<off_t>(offset)); });
  if (count < 0) ThrowErrno(name_);
  return static_cast<std::size_t>(count);
}

std::size_t NativeFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const ssize_t count = Retrying(
      [&] { return ::pwrite(handle_, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
  if (count < 0) ThrowErrno(name_);
  return static_cast<std::size_t>(count);
}

std::size_t NativeFile::Read(std::span<std::uint8_t> buffer) {
  const ssize_t count = Retrying([&] { return ::read(handle_, buffer.data(), buffer.size()); });
  if (count < 0) ThrowErrno(name_);
  return static_cast<std::size_t>(count);
}

std::size_t NativeFile::Write(std::span<const std::uint8_t> bytes) {
  const ssize_t count = Retrying([&] { return ::write(handle_, bytes.data(), bytes.size()); });
  if (count < 0) ThrowErrno(name_);
  return static_cast<std::size_t>(count);
}

std::uint64_t NativeFile::Position() const {
  const off_t position = ::lseek(handle_, 0, SEEK_CUR);
  if (position < 0) ThrowErrno(name_);
  return static_cast<std::uint64_t>(position);
}

void NativeFile::SetPosition(std::uint64_t position) {
  if (::lseek(handle_, static_cast<off_t>(position), SEEK_SET) < 0) ThrowErrno(name_);
}

void NativeFile::Skip(std::uint64_t count) {
  if (::lseek(handle_, static_cast<off_t>(count), SEEK_CUR) < 0) ThrowErrno(name_);
}

void NativeFile::SetSize(std::uint64_t size) {
  if (Retrying([&] { return ::ftruncate(handle_, static_cast<off_t>(size)); }) != 0)
    ThrowErrno(name_);
}

std::uint64_t NativeFile::Size() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) ThrowErrno(name_);
  return static_cast<std::uint64_t>(info.st_size);
}

void NativeFile::Sync() {
  if (Retrying([&] { return ::fdatasync(handle_); }) == 0) return;
  const int error = errno;
  struct stat info {};
  // Pipes and character devices refuse to be synchronised: they keep nothing to force.
  if (error == EINVAL && ::fstat(handle_, &info) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISBLK(info.st_mode))
    return;
  ThrowCode(error, name_);
}

void NativeFile::StartWriteOut() {
  // Pages already on their way are passed over, so the whole file can be named each time.
  ::sync_file_range(handle_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void NativeFile::DropCachedPages() { ::posix_fadvise(handle_, 0, 0, POSIX_FADV_DONTNEED); }

FileIdentity NativeFile::Identity() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) ThrowErrno(name_);
  return IdentityOf(info);
}

FileStamp NativeFile::Stamp() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) ThrowErrno(name_);
  return StampOf(info);
}

bool NativeFile::LockWhole() {
  // A lock of the open file, not of the process, so that another open of the file
  // in this process counts as another program, as it does on Windows.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (Retrying([&] { return ::fcntl(handle_, F_OFD_SETLK, &whole); }) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  // No locks on this file system (ENOLCK, EINVAL, EOPNOTSUPP), or not on this file.
  return true;
}

bool NativeFile::IsTerminal() const { return ::isatty(handle_) == 1; }

bool NativeFile::IsRegularFile() const {
  struct stat info {};
  return ::fstat(handle_, &info) == 0 && S_ISREG(info.st_mode);
}

// Only advice: a system that ignores it reads the file all the same.
void NativeFile::AdviseReadingInOrder() { ::posix_fadvise(handle_, 0, 0, POSIX_FADV_SEQUENTIAL); }

void NativeFile::Close() {
  if (!IsOpen()) return;
  const int fd = std::exchange(handle_, InvalidHandle);
  // The descriptor is gone even when close reports an error, so never retry it.
  if (owned_ && ::close(fd) != 0 && errno != EINTR) ThrowErrno(name_);
}

ReplacementFile::ReplacementFile(const std::string& target, Target kind, Other other)
    : target_(target) {
  if (target.find('\0') != std::string::npos) ThrowCode(EINVAL, target);
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    // A device, a pipe or a folder put in the place of a regular file would stop
    // being what it was; as root even /dev/null would.
    if (!S_ISREG(info.st_mode) && other == Other::Refuse) FailNotRegular(target);
    // Not even written in place: opening a pipe reaches the programs at its ends.
    if (IsStream(info.st_mode)) FailNotOpened(target, info.st_mode, ", so nothing was written");
    // Opened as OpenReadWrite opens a file, so refused where it would be. The
    // system follows a link here, and refuses one that is not to be trusted.
    const int fd = OpenAt(AT_FDCWD, target, O_RDWR | (other == Other::Refuse ? O_NONBLOCK : 0));
    if (fd < 0) ThrowLookupErrno(target);
    current_ = NativeFile(fd, target);
    if (::fstat(fd, &info) != 0) ThrowErrno(target);
    if (IsStream(info.st_mode)) FailNotOpened(target, info.st_mode, ", so nothing was written");
    if (!S_ISREG(info.st_mode)) {
      WriteInPlace(other);
      return;
    }
    existed_ = true;
    identity_ = IdentityOf(info);
  } else if (errno != ENOENT || kind == Target::MustExist) {
    ThrowLookupErrno(target);
  } else if (::lstat(target.c_str(), &info) == 0) {
    // A link to nothing: making its file would put the new file who knows where.
    ThrowCode(ENOENT, target, target);
  }

  int folder = OpenAt(AT_FDCWD, FolderOf(target), O_RDONLY | O_DIRECTORY);
  if (folder < 0) ThrowLookupErrno(target);
  replaced_ = BaseOf(target);
  if (existed_) folder = FollowLinks(folder, replaced_);
  if (folder < 0) FailChanged();
  folder_ = NativeFile(folder, target);
  // The name found must hold the very file opened, or renaming over it would
  // replace another.
  struct stat found {};
  if (existed_ &&
      (::fstatat(folder_.handle_, replaced_.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
       !(IdentityOf(found) == identity_)))
    FailChanged();

  for (const std::string& name : NamedAsNewFiles(folder_.handle_, replaced_))
    if (auto why = RemoveIfLeftOver(folder_.handle_, replaced_, name))
      leftBeside_.push_back(std::move(*why));

  // Without a name until it is whole, so that nothing is left if the process ends
  // first; linking it by its descriptor's name in /proc needs no privilege.
  int fd = OpenAt(folder_.handle_, ".", O_RDWR | O_TMPFILE, 0600);
  if (fd >= 0 && ::access("/proc/self/fd", X_OK) != 0 && ::geteuid() != 0) {
    ::close(fd);
    fd = -1;
  } else if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    ThrowLookupErrno(target);
  }
  if (fd >= 0) {
    file_ = NativeFile(fd, target);
    pending_ = true;
    MarkAsOwn(fd);
  } else {
    // A file system that cannot make a file without a name.
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      const std::string name = NameBeside(folder_.handle_, replaced_, random);
      // Remembered before it exists, so that no moment passes with the name unknown.
      unfinished_ = RememberUnfinished(folder_.handle_, name);
      fd = OpenAt(folder_.handle_, name, O_RDWR | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) {
        temporary_ = name;
        file_ = NativeFile(fd, target);
        pending_ = true;
        // Named from the start here: marked at once, the moment before it has none.
        MarkAsOwn(fd);
        break;
      }
      ForgetUnfinished(std::exchange(unfinished_, -1));
      if (errno != EEXIST || attempt == 100) ThrowLookupErrno(target);
    }
  }

  try {
    if (existed_) {
      // Refused now rather than after the whole file is written; what it has is
      // taken again at the replacement.
      CarryAttributes(current_.handle_, info, file_.handle_, false, target);
    } else {
      // The new file is private until then; a new target gets what CreateReadWrite gives.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      if (::fchmod(file_.handle_, 0666 & ~mask) != 0) ThrowErrno(target);
    }
  } catch (...) {
    Discard();
    throw;
  }
}

void ReplacementFile::HoldTurn() {
  // The lock is the open file's own: taken again, it is there already.
  if (existed_ && !TakeLock(current_.handle_, waitLimit_, stillWaiting_)) FailHeld();
}

void ReplacementFile::TakeTurn() {
  // As the system tells by the effective user's permissions; root passes, and
  // what a read-only mount refuses showed when the target was opened for writing.
  if (existed_ && ::faccessat(folder_.handle_, replaced_.c_str(), W_OK, AT_EACCESS) != 0)
    ThrowErrno(target_);
  if (::faccessat(folder_.handle_, ".", W_OK | X_OK, AT_EACCESS) != 0) ThrowErrno(target_);
  // In a folder with the sticky bit, as /tmp has, the system lets only the owner of
  // the file or of the folder rename over it, whatever the modes say.
  struct stat folder {};
  struct stat file {};
  const uid_t self = ::geteuid();
  if (existed_ && self != 0 && ::fstat(folder_.handle_, &folder) == 0 &&
      (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != self &&
      ::fstat(current_.handle_, &file) == 0 && file.st_uid != self)
    ThrowCode(EPERM, target_);
  HoldTurn();
}

void ReplacementFile::RemoveTemporary() noexcept {
  if (!temporary_.empty()) ::unlinkat(folder_.handle_, temporary_.c_str(), 0);
  ForgetUnfinished(std::exchange(unfinished_, -1));
}

void ReplacementFile::PutInPlace() {
  const bool nameless = temporary_.empty();
  // Names the nameless file in the folder; false where the name is taken.
  const auto link = [&](const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(file_.handle_);
    if (::linkat(AT_FDCWD, self.c_str(), folder_.handle_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno == ENOENT &&
        ::linkat(file_.handle_, "", folder_.handle_, name.c_str(), AT_EMPTY_PATH) == 0)
      return true;
    if (errno == EEXIST) return false;
    ThrowLookupErrno(target_);
  };
  struct stat found {};
  if (existed_) {
    // Two replacements of one file take turns here, so the second sees the first
    // one's file; other programs do not lock, and are caught by the check alone.
    HoldTurn();
    if (::fstatat(folder_.handle_, replaced_.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(IdentityOf(found) == identity_))
      FailChanged();
    // What the file has now, a chmod or chown made meanwhile included.
    struct stat now {};
    if (::fstat(current_.handle_, &now) != 0) ThrowErrno(target_);
    CarryAttributes(current_.handle_, now, file_.handle_, true, target_);
    if (nameless) {
      // A link never replaces a name, so the file is linked beside the target first,
      // under a name of its own (see OwnNameSeed).
      struct stat own {};
      if (::fstat(file_.handle_, &own) != 0) ThrowErrno(target_);
      for (unsigned attempt = 0;; ++attempt) {
        const std::string name =
            NameBesideFrom(folder_.handle_, replaced_, OwnNameSeed(own, attempt));
        unfinished_ = RememberUnfinished(folder_.handle_, name);
        if (link(name)) {
          temporary_ = name;
          break;
        }
        ForgetUnfinished(std::exchange(unfinished_, -1));
        if (attempt == NameAttempts) ThrowCode(EEXIST, target_, target_);
      }
    }
    if (::renameat(folder_.handle_, temporary_.c_str(), folder_.handle_, replaced_.c_str()) != 0)
      ThrowLookupErrno(target_);
  } else if (nameless) {
    // A file that appeared at the name meanwhile is never replaced by a link.
    if (!link(replaced_)) FailChanged();
  } else {
    if (::renameat2(folder_.handle_, temporary_.c_str(), folder_.handle_, replaced_.c_str(),
                    RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) FailChanged();
      if (errno != EINVAL && errno != ENOSYS) ThrowLookupErrno(target_);
      // A file system that cannot refuse to replace: look first.
      if (::fstatat(folder_.handle_, replaced_.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0)
        FailChanged();
      if (::renameat(folder_.handle_, temporary_.c_str(), folder_.handle_, replaced_.c_str()) != 0)
        ThrowLookupErrno(target_);
    }
  }
  ForgetUnfinished(std::exchange(unfinished_, -1));
  // The target is no new file left behind.
  ::fremovexattr(file_.handle_, TemporaryMark);
  // In place, and forced to disk before: what closing might report no longer matters.
  file_ = NativeFile();
  // Durability of the rename: the folder's entry must reach the disk too. Not every
  // file system can sync a folder, and the replacement is done by now either way.
  ::fsync(folder_.handle_);
}

FileStamp ReplacementFile::StampOfPlaced(const FileIdentity& made) const {
  struct stat info {};
  if (::fstatat(folder_.handle_, replaced_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      info.st_dev == made.device && info.st_ino == made.file)
    return StampOf(info);
  return {made, 0};
}

void RemoveUnfinishedFilesOnSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
    struct sigaction current {};
    // A signal the process was started ignoring (nohup, a background job) stays so.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction remove {};
    remove.sa_handler = RemoveUnfinishedAndEnd;
    sigemptyset(&remove.sa_mask);
    remove.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &remove, nullptr);
  }
}

}  // namespace welinor
