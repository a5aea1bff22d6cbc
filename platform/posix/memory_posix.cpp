#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/platform.h"

namespace kelmora::platform {

void AdviseLargeBuffer(void* block, std::size_t size) noexcept {
  // Only whole pages inside the block; malloc's header page stays as it is.
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + pageSize - 1) / pageSize * pageSize;
  const std::uintptr_t end = (start + size) / pageSize * pageSize;
  if (end <= first) return;
  // A kernel without transparent huge pages refuses; the buffer works as is.
  static_cast<void>(madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE));
}

}  // namespace kelmora::platform
