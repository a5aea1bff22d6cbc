#include <fcntl.h>

#include "platform/posix/writeback.h"

namespace kelmora::platform::posix {

void StartWriteback(int fd, off_t offset, off_t length) {
  static_cast<void>(sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE));
}

}  // namespace kelmora::platform::posix
