#include "platform/posix/process_mask.h"

#include <sys/stat.h>

namespace kelmora::platform::posix {

namespace {
mode_t mask = 022;
}

void RememberFileCreationMask() {
  // umask() can only be read by setting it; put it straight back.
  mask = umask(022);
  umask(mask);
}

mode_t FileCreationMask() {
  return mask;
}

}  // namespace kelmora::platform::posix
