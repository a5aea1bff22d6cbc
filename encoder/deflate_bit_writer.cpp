#include "encoder/deflate_bit_writer.h"

#include <bit>
#include <cstring>

namespace kelmora::deflate {

void BitWriter::Grow(std::size_t count) {
  bytes_.resize(used_ + count + bytes_.size() / 2 + 64);
}

std::uint8_t BitWriter::PlaceAt(std::uint8_t* out, unsigned shift) const {
  // The bits as bytes: the whole ones, then the pending ones.
  std::uint8_t tail[8]{};
  for (unsigned i = 0; i * 8 < pendingBits_; ++i) {
    tail[i] = static_cast<std::uint8_t>(pending_ >> (8 * i));
  }
  const std::size_t whole = used_;
  const std::uint8_t* bytes = bytes_.data();
  const auto source = [&](std::size_t k) -> unsigned {
    return k < whole ? bytes[k] : tail[k - whole];
  };
  const std::size_t sourceCount = whole + (pendingBits_ + 7) / 8;
  if (sourceCount == 0) return 0;
  const auto outCount = static_cast<std::size_t>((shift + BitCount() + 7) / 8);
  const auto head = static_cast<std::uint8_t>(source(0) << shift);
  std::size_t j = 1;
  if (shift == 0) {
    if (whole > 1) std::memcpy(out + 1, bytes + 1, whole - 1);
    j = whole > 1 ? whole : 1;
  } else {
    // Seven bytes a step out of eight read: out[j] holds the high bits of
    // source byte j - 1 and the low bits of byte j.
    const bool littleEndian = std::endian::native == std::endian::little;
    for (; littleEndian && j + 7 <= whole && j + 8 <= outCount; j += 7) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + j - 1, 8);  // little-endian: the stream's order
      word >>= 8 - shift;
      std::memcpy(out + j, &word, 8);
    }
  }
  for (; j < outCount; ++j) {
    const unsigned low = j < sourceCount ? source(j) << shift : 0;
    const unsigned high = shift != 0 ? source(j - 1) >> (8 - shift) : 0;
    out[j] = static_cast<std::uint8_t>(low | high);
  }
  return head;
}

void BitWriter::Clear() {
  used_ = 0;
  pending_ = 0;
  pendingBits_ = 0;
}

}  // namespace kelmora::deflate
