#pragma once

#include <sys/stat.h>

#include <string>

namespace kelmora::platform::posix {

// The file a save writes, found as opening the path would find it: symbolic
// links followed to their last target, also one that does not exist yet.
struct SaveTarget {
  std::string path;
  bool exists = false;
  struct stat info {};  // valid when exists
  int error = 0;        // errno of a path that cannot be followed
};
SaveTarget FindSaveTarget(const std::string& path);

// The folder part of path with its trailing slash; empty for a bare name.
std::string FolderOf(const std::string& path);

// Flushes the folder's entries, so that a name made or changed in it survives
// a power cut. Returns 0 or the errno; 0 also where the file system cannot
// flush a folder.
int SyncFolder(const std::string& folder);

}  // namespace kelmora::platform::posix
