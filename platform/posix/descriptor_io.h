#pragma once

#include <cstddef>

namespace kelmora::platform::posix {

// Writes all size bytes to the descriptor, retrying interrupted and partial
// writes. Returns 0, or the errno of the write that failed (ENOSPC for one
// that took nothing).
int WriteAll(int fd, const void* data, std::size_t size);

}  // namespace kelmora::platform::posix
