// Carrying a replaced file's owner, group, access control list and extended
// attributes over to the file that takes its place.

#include "storage/file_access_posix.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "storage/io_error.h"
#include "storage/posix_io.h"

namespace welinor {

namespace {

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

}  // namespace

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

}  // namespace welinor
