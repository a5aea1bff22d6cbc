#include <gtest/gtest.h>

#include <cstdint>

#include "base/adler32.h"
#include "reference_codecs.h"
#include "test_support.h"

namespace kelmora {
namespace {

using test::Bytes;

std::uint32_t Adler32Of(const Bytes& bytes) {
  return ContinueAdler32(1, bytes.data(), bytes.size());
}

// Around the 32-byte rows and the 4 KiB blocks that the sums are folded in,
// zlib's 5,552-byte run between reductions, and far beyond. Bytes of 0xFF
// make every sum as large as it gets; zeros keep b at the count times a.
TEST(Adler32Test, MatchesTheByteByByteDefinition) {
  const std::size_t sizes[] = {0,    1,    2,    31,   32,   33,    63,       64,
                               4095, 4096, 4097, 5552, 5553, 65537, 1u << 20, (1u << 20) + 31};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const Bytes random = test::RandomBytes(size, static_cast<std::uint32_t>(size) + 7);
    EXPECT_EQ(Adler32Of(random), test::Adler32(random));
    const Bytes high(size, 0xFF);
    EXPECT_EQ(Adler32Of(high), test::Adler32(high));
    const Bytes zeros(size, 0x00);
    EXPECT_EQ(Adler32Of(zeros), test::Adler32(zeros));
  }
}

TEST(Adler32Test, ContinuesAcrossPiecesOfAnyLength) {
  const Bytes bytes = test::RandomBytes(200000, 3);
  const std::uint32_t whole = test::Adler32(bytes);
  for (const std::size_t piece : {1u, 31u, 32u, 4097u, 61440u}) {
    SCOPED_TRACE(piece);
    std::uint32_t adler = 1;
    for (std::size_t done = 0; done < bytes.size(); done += piece) {
      adler = ContinueAdler32(adler, bytes.data() + done, std::min(piece, bytes.size() - done));
    }
    EXPECT_EQ(adler, whole);
  }
}

}  // namespace
}  // namespace kelmora
