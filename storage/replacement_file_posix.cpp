// The POSIX half of ReplacementFile: the new file written beside its target and
// renamed over it, the turns two replacements take, and the clean-up on signals.

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <utility>

#include "storage/file_access_posix.h"
#include "storage/io_error.h"
#include "storage/posix_io.h"
#include "storage/replacement_file.h"
#include "storage/replacement_leftovers_posix.h"
#include "storage/replacement_name.h"

namespace welinor {

namespace {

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

}  // namespace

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
    const auto create = [&](const std::string& name) {
      // Remembered before it exists, so that no moment passes with the name unknown.
      unfinished_ = RememberUnfinished(folder_.handle_, name);
      fd = OpenAt(folder_.handle_, name, O_RDWR | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) {
        temporary_ = name;
        file_ = NativeFile(fd, target);
        pending_ = true;
        // Named from the start here: marked at once, the moment before it has none.
        MarkAsOwn(fd);
        return true;
      }
      ForgetUnfinished(std::exchange(unfinished_, -1));
      if (errno != EEXIST) ThrowLookupErrno(target);
      return false;
    };
    if (!TakeNameBeside([&](unsigned) { return NameBeside(folder_.handle_, replaced_, random); },
                        create))
      ThrowCode(EEXIST, target, target);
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
      const auto linkBeside = [&](const std::string& name) {
        unfinished_ = RememberUnfinished(folder_.handle_, name);
        if (link(name)) {
          temporary_ = name;
          return true;
        }
        ForgetUnfinished(std::exchange(unfinished_, -1));
        return false;
      };
      if (!TakeNameBeside(
              [&](unsigned attempt) {
                return NameBesideFrom(folder_.handle_, replaced_, OwnNameSeed(own, attempt));
              },
              linkBeside))
        ThrowCode(EEXIST, target_, target_);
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
