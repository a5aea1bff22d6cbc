#pragma once

#include <cstddef>
#include <cstdint>

namespace kelmora::platform::posix {

// Writes all size bytes to the descriptor, retrying interrupted and partial
// writes. Returns 0, or the errno of the write that failed (ENOSPC for one
// that took nothing).
int WriteAll(int fd, const void* data, std::size_t size);

// Copies the first size bytes of from (read by offset, its position
// untouched) to the current position of to. Returns 0 or the errno; EIO when
// from holds fewer bytes.
int CopyFromStart(int from, std::uint64_t size, int to);

}  // namespace kelmora::platform::posix
