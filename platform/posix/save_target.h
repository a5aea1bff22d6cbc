#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/posix/descriptor_path.h"

namespace kelmora::platform::posix {

// The file a save writes, found as opening the path would find it: symbolic
// links followed to their last target, also one that does not exist yet.
// A name of an open descriptor on the way (/dev/stdout, /proc/self/fd/3)
// ends the walk: it stands for the open file itself, not for whatever name
// that file once had, and the walk opens it (descriptor.named).
struct SaveTarget {
  std::string path;
  bool exists = false;
  struct stat info {};  // valid when exists
  int error = 0;        // errno of a path that cannot be followed
  NamedDescriptor descriptor;
};
SaveTarget FindSaveTarget(const std::string& path);

// The open file that path names when it is, or leads through symbolic links
// to, a descriptor's name; see NamedDescriptor.
inline NamedDescriptor OpenNamedDescriptor(const std::string& path) {
  return FindSaveTarget(path).descriptor;
}

// The folder part of path with its trailing slash; empty for a bare name.
std::string FolderOf(const std::string& path);

// Flushes the folder's entries, so that a name made or changed in it survives
// a power cut. Returns 0 or the errno; 0 also where the file system cannot
// flush a folder.
int SyncFolder(const std::string& folder);

}  // namespace kelmora::platform::posix
