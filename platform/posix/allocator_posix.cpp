#include "platform/posix/allocator.h"

namespace kelmora::platform::posix {

// Plain POSIX has no say in where malloc puts a block; the C library's own
// choice stands.
void KeepLargeBlocksInOwnMappings() {}

}  // namespace kelmora::platform::posix
