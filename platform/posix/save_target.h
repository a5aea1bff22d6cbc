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

// The text of the symbolic link at path; false with errno set when it cannot
// be read.
bool ReadLinkText(const std::string& path, std::string& target);

// Whether the kernel would follow the link at path (linkInfo its lstat): its
// guard against links planted in shared folders such as /tmp
// (fs.protected_symlinks), applied here because links are followed here.
bool MayFollowLink(const std::string& link, const struct stat& linkInfo);

// The folder part of path with its trailing slash; empty for a bare name.
std::string FolderOf(const std::string& path);

// Flushes the folder's entries, so that a name made or changed in it survives
// a power cut. Returns 0 or the errno; 0 also where the file system cannot
// flush a folder.
int SyncFolder(const std::string& folder);

}  // namespace kelmora::platform::posix
