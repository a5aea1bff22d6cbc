#include <malloc.h>

#include "platform/posix/allocator.h"

namespace kelmora::platform::posix {

void KeepLargeBlocksInOwnMappings() {
  // Whole-file buffers must live in their own mappings: a stream that grows
  // is then moved by remapping pages, never copied, and an emptied stream
  // goes back to the system at once. glibc would otherwise raise its mapping
  // threshold after the first large free and serve the next streams from the
  // heap, where growth copies and two forms of the data become three.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

}  // namespace kelmora::platform::posix
