#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelmora::deflate {

// Bits in deflate's order: each value's least significant bit first, bytes
// filled from their least significant bit.
class BitWriter {
 public:
  // count is at most 32; value has no bits at or above count.
  void Put(std::uint32_t value, unsigned count) {
    pending_ |= static_cast<std::uint64_t>(value) << pendingBits_;
    pendingBits_ += count;
    if (pendingBits_ >= 32) {
      if (used_ + 4 > bytes_.size()) Grow(4);
      const auto word = static_cast<std::uint32_t>(pending_);
      std::uint8_t* at = bytes_.data() + used_;
      at[0] = static_cast<std::uint8_t>(word);
      at[1] = static_cast<std::uint8_t>(word >> 8);
      at[2] = static_cast<std::uint8_t>(word >> 16);
      at[3] = static_cast<std::uint8_t>(word >> 24);
      used_ += 4;
      pending_ >>= 32;
      pendingBits_ -= 32;
    }
  }

  // Zero bits up to the next byte boundary.
  void AlignToByte();
  void PutBytes(const std::uint8_t* bytes, std::size_t count);
  // Every bit of other after the bits written so far.
  void Append(const BitWriter& other);

  std::uint64_t BitCount() const { return used_ * 8 + pendingBits_; }
  // Hands the whole bytes written so far to the caller's vector (swapped in)
  // and keeps the bits of an unfinished byte.
  void TakeWholeBytes(std::vector<std::uint8_t>& into);
  void Clear();

 private:
  void FlushWholeBytes();
  // Room for count more bytes at least, growing by half at a time.
  void Grow(std::size_t count);

  std::vector<std::uint8_t> bytes_;  // the first used_ are written
  std::size_t used_ = 0;
  std::uint64_t pending_ = 0;
  unsigned pendingBits_ = 0;
};

}  // namespace kelmora::deflate
