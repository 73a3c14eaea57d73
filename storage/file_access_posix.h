#pragma once

// Internal to storage/: what a replacement carries over from the file it replaces.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace welinor {

// What a replacement's new file carries, set on its descriptor before it has a name:
// the file's own device and inode, so that a copy made with its attributes
// (cp -a, rsync -X) is not taken for it. Never carried over.
inline constexpr char TemporaryMark[] = "user.welinor.temporary";

// The value of one extended attribute, or nothing.
std::optional<std::vector<char>> Attribute(int fd, const char* name);

// Gives the new file `to` what the replaced file `from` has (`info`): its group, its
// owner where this user may give a file away, its extended attributes and its mode.
// Refuses where what cannot be carried over would change who may do what with the
// file. With `apply` false it only gives the group and looks whether it would
// refuse. Failures name `target`.
void CarryAttributes(int from, const struct stat& info, int to, bool apply,
                     const std::string& target);

}  // namespace welinor
