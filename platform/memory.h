#pragma once

#include <cstddef>

namespace kelmora::platform {

// Tells the system that a whole-file buffer will be filled front to back, so
// it may back it with large pages; first touches of fresh memory otherwise
// cost as much as the work done on it. Only a hint: nothing fails.
void AdviseLargeBuffer(void* block, std::size_t size) noexcept;

}  // namespace kelmora::platform
