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

}  // namespace kelmora::platform::posix
