/*
 * Keeps the stream's bytes in one platform block and moves a position through it. Writes pass
 * through WriteInPlace, which grows the block by way of EnsureCapacityForAppend, while SetSize
 * fits the block to the size asked for; both end in Reallocate. Size and position change only once
 * the block is in hand, so a growth that raises leaves the stream as it was.
 */
#include "core/memory_stream.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "core/messages.h"
#include "platform/memory.h"

namespace kelmora {

MemoryStream::~MemoryStream() {
  platform::FreeBuffer(buffer_, static_cast<std::size_t>(capacity_), reuse_);
}

// reuse_ stays set, so a stream filled again still draws its blocks from the same place.
void MemoryStream::Clear() noexcept {
  platform::FreeBuffer(buffer_, static_cast<std::size_t>(capacity_), reuse_);
  buffer_ = nullptr;
  size_ = 0;
  position_ = 0;
  capacity_ = 0;
}

std::int32_t MemoryStream::Read(void* destination, std::int32_t count) noexcept {
  // SetPosition takes any value, so the position is checked first; a negative one would point
  // before the buffer and could overflow the subtraction below.
  if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
  const std::int32_t available = std::min(count, size_ - position_);
  std::memcpy(destination, buffer_ + position_, static_cast<std::size_t>(available));
  position_ += available;
  return available;
}

void MemoryStream::ReadExact(void* destination, std::int32_t count) {
  // A short read has already copied what there was and moved the position when this raises. A
  // negative count raises too, as Read answers 0.
  if (count != 0 && Read(destination, count) != count) throw MakeReadError();
}

void MemoryStream::WriteExact(const void* source, std::int32_t count) {
  if (count == 0) return;
  std::uint8_t* target = WriteInPlace(count);
  std::memcpy(target, source, static_cast<std::size_t>(count));
}

std::uint8_t* MemoryStream::WriteInPlace(std::int64_t count) {
  const std::int64_t end = static_cast<std::int64_t>(position_) + count;
  // A write before the start or past the largest signed 32-bit size takes
  // nothing.
  if (count < 0 || position_ < 0 || end > INT32_MAX) throw MakeWriteError();
  if (end > capacity_) EnsureCapacityForAppend(end);
  // Taken only after the growth, which may have moved the block.
  std::uint8_t* target = buffer_ + position_;
  position_ = static_cast<std::int32_t>(end);
  if (position_ > size_) size_ = position_;
  return target;
}

void MemoryStream::SetSize(std::int64_t newSize) {
  // The capacity follows the size down as well as up: 8,193 bytes give 16,384, and 0 gives the
  // buffer back.
  const std::int32_t capacity = RoundedCapacity(newSize);
  if (capacity != capacity_) Reallocate(capacity, capacity);
  size_ = static_cast<std::int32_t>(newSize);
  position_ = std::min(position_, size_);
}

std::int32_t MemoryStream::RoundedCapacity(std::int64_t requested) {
  if (requested < 0 || requested > kCapacityLimit) throw MakeStreamExpandError();
  return RoundUpToGranule(requested);
}

void MemoryStream::EnsureCapacityForAppend(std::int64_t end) {
  const std::int32_t needed = RoundedCapacity(end);
  // Appends grow the buffer by an eighth at least, so that a stream built in
  // many pieces costs linear time, yet holds little memory it does not use.
  const std::int64_t headroom = static_cast<std::int64_t>(capacity_) + capacity_ / 8;
  // With capacity 81,920 and an end at 81,921, needed is 90,112 but headroom 92,160, which rounds
  // up to 98,304, if the limit allows it.
  const std::int32_t preferred =
      headroom > needed ? RoundedCapacity(std::min<std::int64_t>(headroom, kCapacityLimit))
                        : needed;
  Reallocate(preferred, needed);
}

void MemoryStream::Reallocate(std::int32_t capacity, std::int32_t minimumCapacity) {
  if (capacity == 0) {
    platform::FreeBuffer(buffer_, static_cast<std::size_t>(capacity_), reuse_);
    buffer_ = nullptr;
    capacity_ = 0;
    return;
  }
  void* grown = Resized(capacity);
  // The headroom is only a wish: when the heap refuses it, the bare need is tried before the
  // failure is raised.
  if (grown == nullptr && minimumCapacity < capacity) {
    capacity = minimumCapacity;
    grown = Resized(capacity);
  }
  if (grown == nullptr) RaiseOutOfMemory();
  AdoptBlock(grown, capacity);
}

void* MemoryStream::Resized(std::int32_t capacity) const noexcept {
  return platform::ResizeBuffer(buffer_, static_cast<std::size_t>(capacity_),
                                static_cast<std::size_t>(capacity), reuse_);
}

void MemoryStream::AdoptBlock(void* block, std::int32_t capacity) noexcept {
  buffer_ = static_cast<std::uint8_t*>(block);
  capacity_ = capacity;
}

bool MemoryStream::TryReserve(std::int64_t capacity) noexcept {
  // False also when the room is already there. The limit is tested here because RoundUpToGranule
  // does not check it.
  if (capacity <= capacity_ || capacity > kCapacityLimit) return false;
  const std::int32_t rounded = RoundUpToGranule(capacity);
  void* grown = Resized(rounded);
  if (grown == nullptr) return false;
  AdoptBlock(grown, rounded);
  return true;
}

}  // namespace kelmora
