#include "format/adler32_checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kelmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t ZlibAdler32(std::uint32_t start, const std::uint8_t* bytes, std::size_t count) {
  return static_cast<std::uint32_t>(adler32(start, bytes, static_cast<uInt>(count)));
}

Bytes Filled(std::size_t count, int fill) {
  Bytes bytes(count + 1);  // one more, so that a start at bytes + 1 is misaligned
  std::mt19937 random(static_cast<std::uint32_t>(count));
  for (std::uint8_t& byte : bytes) {
    byte = fill >= 0 ? static_cast<std::uint8_t>(fill) : static_cast<std::uint8_t>(random());
  }
  return bytes;
}

TEST(Adler32Checksum, PublishedValue) {
  const std::string text = "Wikipedia";
  EXPECT_EQ(ContinueAdler32(1, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            0x11E60398u);
}

// Lengths around the 32-byte step and the longest run between two reductions;
// all-0xFF bytes and a start of 65520 in both sums are the largest sums there
// can be, where a run too long would overflow.
TEST(Adler32Checksum, MatchesZlibAcrossLengthsContentsAndStarts) {
  const std::size_t lengths[] = {0,    1,    31,   32,   33,   63,    64,    5503,
                                 5535, 5536, 5537, 5552, 5553, 11072, 16625, 1 << 20};
  const int fills[] = {0xFF, 0x00, -1};
  const std::uint32_t starts[] = {1, 0xFFF0FFF0u, 0x12345678u % 65521 << 16 | 7};
  for (const std::size_t length : lengths) {
    for (const int fill : fills) {
      const Bytes bytes = Filled(length, fill);
      for (const std::uint32_t start : starts) {
        for (const std::size_t shift : {std::size_t{0}, std::size_t{1}}) {
          EXPECT_EQ(ContinueAdler32(start, bytes.data() + shift, length),
                    ZlibAdler32(start, bytes.data() + shift, length))
              << "length " << length << ", fill " << fill << ", start " << start << ", shift "
              << shift;
        }
      }
    }
  }
}

TEST(Adler32Checksum, CarriedOverPiecesOfAnySize) {
  const Bytes bytes = Filled(200000, -1);
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{33}, std::size_t{4096}, std::size_t{65536}}) {
    std::uint32_t adler = 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      adler = ContinueAdler32(adler, bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(adler, ZlibAdler32(1, bytes.data(), bytes.size())) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace kelmora
