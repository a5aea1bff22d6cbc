#pragma once

#include <sys/stat.h>

namespace kelmora::platform::posix {

// What carrying an old file's metadata over to its replacement came to.
struct Carried {
  bool possible = true;  // false: this user or file system cannot carry it all
  int error = 0;         // errno of a step that failed otherwise, 0 when all is carried
};

// Gives the replacement the old file's owner and group. Not possible for an
// unprivileged user and another user's file, or a group it is not in.
Carried CarryOwner(const struct stat& old, int replacement);

// Gives the replacement the old file's ACL, extended attributes and mode bits
// exactly, so no right is widened or narrowed. Done once more after the data
// is written: writing drops set-user-ID bits and file capabilities.
Carried CarryAttributes(int old, const struct stat& oldInfo, int replacement);

// Gives output back the set-user-ID and set-group-ID bits of old that a write
// took away, where this user may.
void RestoreModeBits(int output, const struct stat& old);

}  // namespace kelmora::platform::posix
