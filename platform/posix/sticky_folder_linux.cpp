#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/sticky_folder.h"

namespace kelmora::platform::posix {

namespace {

// A setting as /proc/sys shows it ("1\n"); 0 where the kernel has none
// (before Linux 4.19) or it cannot be read, as the kernel then guards nothing.
int ReadSetting(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[16] = {};
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  int value = 0;
  for (ssize_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < 1000) value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

StickyFolderSettings ReadStickyFolderSettings() {
  StickyFolderSettings settings;
  settings.regular = ReadSetting("/proc/sys/fs/protected_regular");
  settings.fifos = ReadSetting("/proc/sys/fs/protected_fifos");
  return settings;
}

}  // namespace kelmora::platform::posix
