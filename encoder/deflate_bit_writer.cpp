#include "encoder/deflate_bit_writer.h"

#include <cstring>

namespace kelmora::deflate {

void BitWriter::Grow(std::size_t count) {
  bytes_.resize(used_ + count + bytes_.size() / 2 + 64);
}

void BitWriter::FlushWholeBytes() {
  if (used_ + 8 > bytes_.size()) Grow(8);
  while (pendingBits_ >= 8) {
    bytes_[used_++] = static_cast<std::uint8_t>(pending_);
    pending_ >>= 8;
    pendingBits_ -= 8;
  }
}

void BitWriter::AlignToByte() {
  pendingBits_ = (pendingBits_ + 7) & ~7u;
  FlushWholeBytes();
}

void BitWriter::PutBytes(const std::uint8_t* bytes, std::size_t count) {
  if (pendingBits_ % 8 == 0) {
    FlushWholeBytes();
    if (used_ + count > bytes_.size()) Grow(count);
    if (count > 0) std::memcpy(bytes_.data() + used_, bytes, count);
    used_ += count;
    return;
  }
  for (std::size_t i = 0; i < count; ++i) Put(bytes[i], 8);
}

void BitWriter::Append(const BitWriter& other) {
  const std::uint8_t* bytes = other.bytes_.data();
  const std::size_t count = other.used_;
  if (pendingBits_ % 8 == 0) {
    PutBytes(bytes, count);
  } else {
    if (used_ + count + 8 > bytes_.size()) Grow(count + 8);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      std::uint32_t word = 0;
      std::memcpy(&word, bytes + i, 4);  // little-endian: the stream's order
      Put(word, 32);
    }
    for (; i < count; ++i) Put(bytes[i], 8);
  }
  std::uint64_t rest = other.pending_;
  unsigned restBits = other.pendingBits_;
  while (restBits > 0) {
    const unsigned step = restBits < 16 ? restBits : 16;
    Put(static_cast<std::uint32_t>(rest & ((1u << step) - 1)), step);
    rest >>= step;
    restBits -= step;
  }
}

void BitWriter::TakeWholeBytes(std::vector<std::uint8_t>& into) {
  FlushWholeBytes();
  bytes_.resize(used_);
  into.clear();
  into.swap(bytes_);
  used_ = 0;
}

void BitWriter::Clear() {
  used_ = 0;
  pending_ = 0;
  pendingBits_ = 0;
}

}  // namespace kelmora::deflate
