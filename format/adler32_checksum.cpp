#include "format/adler32_checksum.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "base/processor_features.h"
#endif

namespace kelmora {

namespace {

std::uint32_t ContinueAdler32WithZlib(std::uint32_t adler, const std::uint8_t* bytes,
                                      std::size_t count) {
  constexpr std::size_t kLargestZlibPiece = std::numeric_limits<uInt>::max();
  while (count > 0) {
    const std::size_t piece = std::min(count, kLargestZlibPiece);
    adler = static_cast<std::uint32_t>(adler32(adler, bytes, static_cast<uInt>(piece)));
    bytes += piece;
    count -= piece;
  }
  return adler;
}

#if defined(__x86_64__) || defined(__i386__)
constexpr std::uint32_t kModulus = 65521;
// The most bytes after which the second sum, starting below the modulus,
// still fits in 32 bits (zlib's NMAX), rounded down to whole 32-byte steps.
constexpr std::size_t kLongestRun = std::size_t{5552} / 32 * 32;

[[gnu::target("ssse3")]] std::uint32_t HorizontalSum(__m128i lanes) {
  lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0x4E));
  lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0xB1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes));
}

// Over a step of 32 bytes with first sum a at its start, the second sum grows
// by 32 * a plus each byte weighted by 32 down to 1. The byte sums go into
// byteSums; priorSums adds up byteSums before each step, which makes the
// 32 * a parts of later steps; weighted holds the weighted bytes.
[[gnu::target("ssse3")]] std::uint32_t ContinueAdler32Ssse3(std::uint32_t adler,
                                                            const std::uint8_t* bytes,
                                                            std::size_t count) {
  std::uint32_t first = adler & 0xFFFF;
  std::uint32_t second = adler >> 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i upperWeights =
      _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
  const __m128i lowerWeights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  while (count >= 32) {
    const std::size_t run = std::min(count, kLongestRun) / 32 * 32;
    __m128i byteSums = zero;
    __m128i priorSums = zero;
    __m128i weighted = zero;
    for (const std::uint8_t* end = bytes + run; bytes != end; bytes += 32) {
      const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
      const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
      priorSums = _mm_add_epi32(priorSums, byteSums);
      byteSums = _mm_add_epi32(byteSums, _mm_sad_epu8(upper, zero));
      byteSums = _mm_add_epi32(byteSums, _mm_sad_epu8(lower, zero));
      weighted =
          _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(upper, upperWeights), ones));
      weighted =
          _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(lower, lowerWeights), ones));
    }
    second += static_cast<std::uint32_t>(run) * first + 32 * HorizontalSum(priorSums) +
              HorizontalSum(weighted);
    first += HorizontalSum(byteSums);
    first %= kModulus;
    second %= kModulus;
    count -= run;
  }
  // Fewer than 32 bytes: small enough for the sums to stay in range.
  for (; count > 0; --count, ++bytes) {
    first += *bytes;
    second += first;
  }
  return (second % kModulus) << 16 | (first % kModulus);
}

using Adler32Step = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);
const Adler32Step ContinueAdler32Fastest =
    ProcessorHasSsse3() ? ContinueAdler32Ssse3 : ContinueAdler32WithZlib;
#else
constexpr auto ContinueAdler32Fastest = ContinueAdler32WithZlib;
#endif

}  // namespace

std::uint32_t ContinueAdler32(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
  return ContinueAdler32Fastest(adler, bytes, count);
}

}  // namespace kelmora
