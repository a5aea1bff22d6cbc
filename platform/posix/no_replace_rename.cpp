#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/no_replace_rename.h"

namespace kelmora::platform::posix {

namespace {

// Errors of link(2) on a file system that has no hard links (FAT, some
// network and FUSE file systems).
bool NoHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV ||
         error == EMLINK;
}

}  // namespace

int RenameByLink(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) == 0) {
    // The output is complete under its own name; the first name is only a
    // leftover, and one that cannot be removed still goes with the save.
    static_cast<void>(unlink(from.c_str()));
    return 0;
  }
  const int error = errno;
  if (!NoHardLinks(error)) return error;
  // Nothing on such a file system refuses an existing name at the rename
  // itself; the look just before it leaves only that moment open.
  struct stat info {};
  if (lstat(to.c_str(), &info) == 0) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace kelmora::platform::posix
