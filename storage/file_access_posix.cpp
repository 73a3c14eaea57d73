// Carrying a replaced file's owner, group, access control list and extended
// attributes over to the file that takes its place.

#include "storage/file_access_posix.h"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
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

// One entry of an access control list: its tag (ACL_USER, ACL_GROUP_OBJ, ...), its
// permissions as the mode's three bits, and the user or group it names.
struct AclEntry {
  acl_tag_t tag;
  unsigned perm;
  id_t id;
};

// The access control list of `fd` where it has more than its mode says; empty where
// it has none, or the file system keeps none.
std::vector<AclEntry> AclOf(int fd) {
  std::vector<AclEntry> entries;
  if (::acl_extended_fd(fd) != 1) return entries;
  const acl_t acl = ::acl_get_fd(fd);
  if (acl == nullptr) return entries;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    AclEntry read{};
    acl_permset_t permissions = nullptr;
    if (::acl_get_tag_type(entry, &read.tag) != 0 || ::acl_get_permset(entry, &permissions) != 0)
      continue;
    read.perm = (::acl_get_perm(permissions, ACL_READ) == 1 ? 4u : 0u) |
                (::acl_get_perm(permissions, ACL_WRITE) == 1 ? 2u : 0u) |
                (::acl_get_perm(permissions, ACL_EXECUTE) == 1 ? 1u : 0u);
    if (read.tag == ACL_USER || read.tag == ACL_GROUP) {
      void* qualifier = ::acl_get_qualifier(entry);
      if (qualifier == nullptr) continue;
      read.id = *static_cast<const id_t*>(qualifier);
      ::acl_free(qualifier);
    }
    entries.push_back(read);
  }
  ::acl_free(acl);
  return entries;
}

// Whether the extended attribute `name` holds an access control list, which is
// carried over by itself.
bool IsAcl(const std::string& name) {
  return name == "system.posix_acl_access" || name == "system.posix_acl_default";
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
    if (entry.tag == ACL_MASK) mask = entry.perm & 7u;
  std::vector<unsigned> groups;
  for (const auto& entry : acl) {
    if (entry.tag == ACL_USER && entry.id == user) return entry.perm & mask;
    if (entry.tag == ACL_GROUP_OBJ && InGroup(user, group)) groups.push_back(entry.perm & mask);
    if (entry.tag == ACL_GROUP && InGroup(user, entry.id)) groups.push_back(entry.perm & mask);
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
  const std::vector<AclEntry> acl = AclOf(from);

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
      if (entry.tag == ACL_MASK) mask = entry.perm & 7u;
    for (const auto& entry : acl)
      if (entry.tag == ACL_GROUP_OBJ) group = entry.perm & mask;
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
    if (name == TemporaryMark || IsAcl(name)) continue;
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
  if (!acl.empty()) {
    const acl_t whole = ::acl_get_fd(from);
    const bool carried = whole != nullptr && ::acl_set_fd(to, whole) == 0;
    const int error = errno;
    if (whole != nullptr) ::acl_free(whole);
    if (!carried) {
      const std::string words = SystemErrorText(error);
      Refuse("its extended attribute system.posix_acl_access cannot be carried over to a new file" +
                 (words.empty() ? std::string() : " (" + words + ")"),
             target);
    }
  }
  // The mode last: a change of owner may have cleared the set-id bits, and with an
  // access control list the group's bits are its mask.
  if (::fchmod(to, mode) != 0) ThrowErrno(target);
}

}  // namespace welinor
