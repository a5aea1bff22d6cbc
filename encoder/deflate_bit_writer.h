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

  std::uint64_t BitCount() const { return used_ * 8 + pendingBits_; }

  // Writes every bit so far from bit shift (below 8) of out[0] on: the
  // bytes after out[0] up to the one with the last bit are written whole,
  // unused high bits zero; the bits that fall into out[0], which the
  // stream before shares, are returned instead.
  std::uint8_t PlaceAt(std::uint8_t* out, unsigned shift) const;

  void Clear();

 private:
  // Room for count more bytes at least, growing by half at a time.
  void Grow(std::size_t count);

  std::vector<std::uint8_t> bytes_;  // the first used_ are written
  std::size_t used_ = 0;
  std::uint64_t pending_ = 0;
  unsigned pendingBits_ = 0;
};

}  // namespace kelmora::deflate
