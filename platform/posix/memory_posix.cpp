#include "platform/memory.h"

namespace kelmora::platform {

// Plain POSIX has no advice for large pages; the buffer works as it is.
void AdviseLargeBuffer(void*, std::size_t) noexcept {}

}  // namespace kelmora::platform
