#pragma once

#include <cstddef>

namespace kelmora::platform {

// The memory of whole-file buffers, which a stream grows, shrinks and gives
// back as a whole. Where the system allows, large buffers lie on large pages
// from end to end, and within a BufferReuse the memory of the last one given
// back serves the next one asked for: first touches of fresh memory otherwise
// cost as much as the work done on it.

class BufferReuse;

// Gives block (null for none; otherwise size bytes from an earlier call)
// newSize bytes (at least 1), keeping its first bytes up to the smaller size,
// as realloc does. Null when the system cannot supply them; block then stays
// as it was. With a reuse, the memory it keeps may serve the request.
void* ResizeBuffer(void* block, std::size_t size, std::size_t newSize,
                   BufferReuse* reuse = nullptr) noexcept;

// Gives back a block of size bytes from ResizeBuffer; null is ignored. With
// a reuse, a large block's memory is kept there for the next request instead.
void FreeBuffer(void* block, std::size_t size, BufferReuse* reuse = nullptr) noexcept;

// For work that gives back one large buffer right before it asks for the
// next: the memory of the last large buffer given back to it is kept for the
// next one asked of it, and goes back to the system when it ends. A request
// succeeds or fails as if nothing had been kept. It belongs to the work that
// made it, one thread at a time: nothing is shared between reuses, so there
// is no lock and no state of the process behind them.
class BufferReuse {
 public:
  BufferReuse() noexcept = default;
  // Not defaulted: the Linux form gives the kept mapping back here.
  ~BufferReuse();  // NOLINT(performance-trivially-destructible)
  BufferReuse(const BufferReuse&) = delete;
  BufferReuse& operator=(const BufferReuse&) = delete;

 private:
  friend void* ResizeBuffer(void* block, std::size_t size, std::size_t newSize,
                            BufferReuse* reuse) noexcept;
  friend void FreeBuffer(void* block, std::size_t size, BufferReuse* reuse) noexcept;

  void* keptBlock_ = nullptr;
  std::size_t keptLength_ = 0;
};

}  // namespace kelmora::platform
