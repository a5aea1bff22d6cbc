#include "platform/memory.h"

namespace kelmora::platform {

// Windows gives large pages only to processes holding a privilege that a
// console tool must not ask for; the heap's own pages serve.
void AdviseLargeBuffer(void*, std::size_t) noexcept {}

}  // namespace kelmora::platform
