#pragma once

#include <cstddef>

namespace kelmora::platform {

// The memory of whole-file buffers, which a stream grows, shrinks and gives
// back as a whole. Where the system allows, large buffers lie on large pages
// from end to end, and within a BufferReuse the memory of the last one given
// back serves the next one asked for: first touches of fresh memory otherwise
// cost as much as the work done on it.

// Gives block (null for none; otherwise size bytes from an earlier call)
// newSize bytes (at least 1), keeping its first bytes up to the smaller size,
// as realloc does. Null when the system cannot supply them; block then stays
// as it was.
void* ResizeBuffer(void* block, std::size_t size, std::size_t newSize) noexcept;

// Gives back a block of size bytes from ResizeBuffer; null is ignored.
void FreeBuffer(void* block, std::size_t size) noexcept;

// For work that gives back one large buffer right before it asks for the
// next: between the two calls, the memory of the last large buffer given
// back is kept for the next one asked for, and it goes back to the system at
// the last EndBufferReuse. A request succeeds or fails as if nothing had been
// kept. Calls pair up and may nest; BufferReuse below pairs them.
void BeginBufferReuse() noexcept;
void EndBufferReuse() noexcept;

class BufferReuse {
 public:
  BufferReuse() noexcept { BeginBufferReuse(); }
  ~BufferReuse() { EndBufferReuse(); }
  BufferReuse(const BufferReuse&) = delete;
  BufferReuse& operator=(const BufferReuse&) = delete;
};

}  // namespace kelmora::platform
