#include "base/adler32.h"

#include <algorithm>
#include <array>

namespace kelmora {

namespace {

constexpr std::uint64_t kModulus = 65521;

// Bytes are summed in rows of kLanes, one running sum per lane, which the
// compiler turns into vector additions. A block of rows is folded into the
// two sums at once:
//   a grows by the sum of every byte;
//   b grows by the length times the old a, plus each byte times the number of
//   bytes from it to the block's end, itself included. For the byte in lane j
//   of row r of R rows that is (R - 1 - r) * kLanes + (kLanes - j): the first
//   part is kLanes times how often the byte is in the lane sums of the rows
//   before later rows (`earlier`), the second weighs the final lane sums.
constexpr std::size_t kLanes = 32;
// Lane sums stay far below 2^32: earlier[j] <= 255 * R * (R - 1) / 2.
constexpr std::size_t kRowsPerBlock = 128;

}  // namespace

std::uint32_t ContinueAdler32(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t a = adler & 0xFFFF;
  std::uint64_t b = adler >> 16;
  while (count >= kLanes) {
    const std::size_t rows = std::min(count / kLanes, kRowsPerBlock);
    std::array<std::uint32_t, kLanes> sums{};
    std::array<std::uint32_t, kLanes> earlier{};
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t j = 0; j < kLanes; ++j) {
        earlier[j] += sums[j];
        sums[j] += bytes[j];
      }
      bytes += kLanes;
    }
    std::uint64_t byteSum = 0;
    std::uint64_t weighted = 0;
    std::uint64_t earlierSum = 0;
    for (std::size_t j = 0; j < kLanes; ++j) {
      byteSum += sums[j];
      weighted += (kLanes - j) * std::uint64_t{sums[j]};
      earlierSum += earlier[j];
    }
    const std::uint64_t length = rows * kLanes;
    b = (b + length * a + kLanes * earlierSum + weighted) % kModulus;
    a = (a + byteSum) % kModulus;
    count -= length;
  }
  for (std::size_t i = 0; i < count; ++i) {
    a += bytes[i];
    b += a;
  }
  return static_cast<std::uint32_t>((b % kModulus) << 16 | (a % kModulus));
}

}  // namespace kelmora
