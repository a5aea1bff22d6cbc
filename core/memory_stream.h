#pragma once

#include <cstdint>

#include "format/largest_text.h"

namespace kelmora::platform {
class BufferReuse;
}

namespace kelmora {

// A growable in-memory byte buffer. Size, position and capacity are signed
// 32-bit counts, so a stream holds fewer than 2^31 bytes; capacities are
// multiples of 8,192 bytes and never exceed kCapacityLimit.
class MemoryStream {
 public:
  static constexpr std::int32_t kGrowthGranule = 8192;
  // The largest text of a snapshot is the most that any stream holds.
  static constexpr std::int32_t kCapacityLimit = kLargestText;
  static_assert(kCapacityLimit % kGrowthGranule == 0, "capacities are whole granules");

  MemoryStream() = default;
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::int32_t Size() const noexcept { return size_; }
  std::int32_t Position() const noexcept { return position_; }
  std::int32_t Capacity() const noexcept { return capacity_; }
  // Any value is accepted, also below 0 or beyond the end; reads there
  // deliver nothing.
  void SetPosition(std::int32_t position) noexcept { position_ = position; }

  const std::uint8_t* Data() const noexcept { return buffer_; }
  std::uint8_t* Data() noexcept { return buffer_; }

  // Delivers up to count bytes from the position onward and moves past them.
  std::int32_t Read(void* destination, std::int32_t count) noexcept;
  // Exactly count bytes, or EReadError.
  void ReadExact(void* destination, std::int32_t count);

  // Stores count bytes at the position, growing the stream as needed, and
  // moves past them. A write that cannot be taken whole raises EWriteError;
  // a stream that cannot grow raises EStreamError or EOutOfMemory.
  void WriteExact(const void* source, std::int32_t count);

  // Makes room for count (at least 1) bytes at the position exactly as
  // WriteExact would and moves past them, for the caller to fill in place.
  // The bytes are uninitialised until the caller writes them.
  std::uint8_t* WriteInPlace(std::int64_t count);

  // Gives the stream exactly newSize bytes (the load of a whole file). A size
  // that no capacity can hold raises EStreamError, a heap that cannot supply
  // it EOutOfMemory; the stream then stays as it was.
  void SetSize(std::int64_t newSize);

  // Raises the capacity to at least capacity ahead of appends, if the heap
  // can spare it; a stream that appends into reserved room never moves. Only
  // a hint: on failure the stream stays as it was and nothing is raised.
  bool TryReserve(std::int64_t capacity) noexcept;

  // Releases the buffer; size, position and capacity become 0.
  void Clear() noexcept;

  // From now on the stream's buffers come from and go back to reuse (null:
  // straight from and to the system). The reuse must outlive this use.
  void UseBufferReuse(platform::BufferReuse* reuse) noexcept { reuse_ = reuse; }

 private:
  // A request from 0 to kCapacityLimit rounded up to whole granules; the
  // limit is itself a whole number of granules, so the result fits.
  static constexpr std::int32_t RoundUpToGranule(std::int64_t requested) noexcept {
    return static_cast<std::int32_t>((requested + kGrowthGranule - 1) / kGrowthGranule *
                                     kGrowthGranule);
  }
  // The rounded capacity for a request, with the failure for one beyond the
  // limit.
  static std::int32_t RoundedCapacity(std::int64_t requested);
  void Reallocate(std::int32_t capacity, std::int32_t minimumCapacity);
  void EnsureCapacityForAppend(std::int64_t end);
  // The buffer given capacity bytes by the platform, or null; the stream
  // itself is unchanged.
  void* Resized(std::int32_t capacity) const noexcept;
  void AdoptBlock(void* block, std::int32_t capacity) noexcept;

  std::uint8_t* buffer_ = nullptr;
  std::int32_t size_ = 0;
  std::int32_t position_ = 0;
  std::int32_t capacity_ = 0;
  platform::BufferReuse* reuse_ = nullptr;
};

}  // namespace kelmora
