#include <cstdlib>

#include "platform/memory.h"

// Buffers as plain heap blocks, where the system has no large pages for a
// program to ask for (Windows gives them only to processes holding a
// privilege that a console tool must not ask for) and the heap keeps what
// it likes by itself: a reuse keeps nothing.
namespace kelmora::platform {

void* ResizeBuffer(void* block, std::size_t, std::size_t newSize, BufferReuse*) noexcept {
  return std::realloc(block, newSize);
}

void FreeBuffer(void* block, std::size_t, BufferReuse*) noexcept {
  std::free(block);
}

BufferReuse::~BufferReuse() = default;

}  // namespace kelmora::platform
