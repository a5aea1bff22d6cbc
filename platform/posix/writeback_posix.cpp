#include "platform/posix/writeback.h"

namespace kelmora::platform::posix {

// Plain POSIX can only wait for the disk (fsync), not start it early.
void StartWriteback(int, off_t, off_t) {}

}  // namespace kelmora::platform::posix
