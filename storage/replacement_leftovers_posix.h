#pragma once

// Internal to storage/: the names and marks of a POSIX replacement's new files, and
// the removal of those a killed replacement left.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace welinor {

// Where the file system keeps no extended attributes, the name of a new file
// linked beside its target is its mark (see the definition).
std::uint32_t OwnNameSeed(const struct stat& info, unsigned attempt);

// The name NameBeside would give with `seed` for its randomness.
std::string NameBesideFrom(int folder, const std::string& replaced, std::uint32_t seed);
// A random name for a file beside `replaced` in `folder`, as long as the folder allows.
std::string NameBeside(int folder, const std::string& replaced, std::random_device& random);

// Marks the new file `fd` as this layer's and takes a lock on it, which it holds
// while it lives, so that no later run removes it.
void MarkAsOwn(int fd);

// Removes the file `name` in `folder`, named as a new file for `replaced` is, where
// a killed replacement left it; else returns why it is left.
std::optional<std::string> RemoveIfLeftOver(int folder, const std::string& replaced,
                                            const std::string& name);

// The names in `folder` that NameBeside gives for `replaced`.
std::vector<std::string> NamedAsNewFiles(int folder, const std::string& replaced);

}  // namespace welinor
