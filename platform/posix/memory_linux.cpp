#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/memory.h"

namespace kelmora::platform {

void AdviseLargeBuffer(void* block, std::size_t size) noexcept {
  // Only whole pages inside the block; malloc's header page stays as it is.
  const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::size_t skip = (pageSize - start % pageSize) % pageSize;
  if (size <= skip) return;
  const std::size_t length = (size - skip) / pageSize * pageSize;
  if (length == 0) return;
  // A kernel without transparent huge pages refuses; the buffer works as is.
  static_cast<void>(madvise(static_cast<std::uint8_t*>(block) + skip, length, MADV_HUGEPAGE));
}

}  // namespace kelmora::platform
