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
    Cursor cursor = Open(count);
    cursor.Put(value, count);
    Close(cursor);
  }

  // Puts with the writer's state held apart, in a value the compiler can
  // keep in registers: the bytes they write could otherwise be the state.
  // Between Open and Close no other call is made on the writer.
  class Cursor {
   public:
    // As BitWriter::Put, within the room the cursor was opened with.
    void Put(std::uint32_t value, unsigned count) {
      pending_ |= static_cast<std::uint64_t>(value) << pendingBits_;
      pendingBits_ += count;
      if (pendingBits_ >= 32) {
        const auto word = static_cast<std::uint32_t>(pending_);
        at_[0] = static_cast<std::uint8_t>(word);
        at_[1] = static_cast<std::uint8_t>(word >> 8);
        at_[2] = static_cast<std::uint8_t>(word >> 16);
        at_[3] = static_cast<std::uint8_t>(word >> 24);
        at_ += 4;
        pending_ >>= 32;
        pendingBits_ -= 32;
      }
    }

   private:
    friend class BitWriter;
    Cursor(std::uint8_t* at, std::uint64_t pending, unsigned pendingBits)
        : at_(at), pending_(pending), pendingBits_(pendingBits) {}
    std::uint8_t* at_;
    std::uint64_t pending_;
    unsigned pendingBits_;
  };

  // A cursor with room for bits more bits at least.
  Cursor Open(std::size_t bits) {
    const std::size_t bytes = (bits + 31) / 32 * 4;
    if (used_ + bytes > bytes_.size()) Grow(bytes);
    return Cursor(bytes_.data() + used_, pending_, pendingBits_);
  }
  void Close(const Cursor& cursor) {
    used_ = static_cast<std::size_t>(cursor.at_ - bytes_.data());
    pending_ = cursor.pending_;
    pendingBits_ = cursor.pendingBits_;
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
