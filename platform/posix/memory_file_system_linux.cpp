#include <linux/magic.h>
#include <sys/vfs.h>

#include "platform/posix/memory_file_system.h"

namespace kelmora::platform::posix {

bool HeldInMemory(int fd) {
  struct statfs info {};
  if (fstatfs(fd, &info) != 0) return false;
  // f_type's own type differs between architectures; the magic numbers fit.
  const auto type = static_cast<unsigned long>(info.f_type);
  return type == TMPFS_MAGIC || type == RAMFS_MAGIC;
}

}  // namespace kelmora::platform::posix
