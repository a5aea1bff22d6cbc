#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/no_replace_rename.h"

namespace kelmora::platform::posix {

int RenameWithoutReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  // Older kernels and some file systems do not know the flag.
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  return RenameByLink(from, to);
}

}  // namespace kelmora::platform::posix
