#pragma once

#include <cstddef>
#include <cstdint>

namespace kelmora::platform::posix {

// Writes all size bytes to the descriptor, retrying interrupted and partial
// writes. Returns 0, or the errno of the write that failed (ENOSPC for one
// that took nothing).
int WriteAll(int fd, const void* data, std::size_t size);

// Memory a copy passes its bytes through, taken by the caller beforehand:
// a copy made once the output has begun to change must not fail for want of
// memory.
struct CopyBuffer {
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;  // above 0
};

// Copies the first size bytes of from (read by offset, its position
// untouched) to the current position of to. Returns 0 or the errno; EIO when
// from holds fewer bytes. Allocates nothing.
int CopyFromStart(int from, std::uint64_t size, int to, CopyBuffer buffer);

}  // namespace kelmora::platform::posix
