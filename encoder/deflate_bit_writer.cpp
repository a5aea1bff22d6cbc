#include "encoder/deflate_bit_writer.h"

#include <cstring>

namespace kelmora::deflate {

void BitWriter::FlushWholeBytes() {
  while (pendingBits_ >= 8) {
    bytes_.push_back(static_cast<std::uint8_t>(pending_));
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
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) Put(bytes[i], 8);
}

void BitWriter::Append(const BitWriter& other) {
  const std::uint8_t* bytes = other.bytes_.data();
  const std::size_t count = other.bytes_.size();
  if (pendingBits_ % 8 == 0) {
    PutBytes(bytes, count);
  } else {
    bytes_.reserve(bytes_.size() + count + 8);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      std::uint32_t word;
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
  into.clear();
  into.swap(bytes_);
}

void BitWriter::Clear() {
  bytes_.clear();
  pending_ = 0;
  pendingBits_ = 0;
}

}  // namespace kelmora::deflate
