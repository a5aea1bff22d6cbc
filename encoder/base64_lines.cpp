#include "encoder/base64_lines.h"

#include <array>
#include <bit>
#include <cstring>

#include "core/messages.h"
#include "format/base64_layout.h"
#include "platform/parallel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "base/processor_features.h"
#endif

namespace kelmora {

namespace {

// Two characters for every 12-bit half of a group, so a full group costs two
// table reads instead of four.
struct PairTable {
  std::array<std::array<std::uint8_t, 2>, 4096> pairs{};
  PairTable() {
    for (std::size_t v = 0; v < 4096; ++v) {
      pairs[v][0] = static_cast<std::uint8_t>(kBase64Alphabet[v >> 6]);
      pairs[v][1] = static_cast<std::uint8_t>(kBase64Alphabet[v & 63]);
    }
  }
};

// Two full groups from one 8-byte load: six payload bytes give four 12-bit
// indexes, whose character pairs go out as one 8-byte store. Reads 8 bytes,
// so the caller keeps two bytes of the same line after the six.
inline std::uint8_t* EncodeTwoGroups(const std::uint8_t* in, std::uint8_t* out,
                                     const PairTable& table) {
  std::uint64_t loaded = 0;
  std::memcpy(&loaded, in, sizeof loaded);
  const std::uint64_t v = __builtin_bswap64(loaded) >> 16;  // in[0] is the top byte
  std::uint64_t chars = 0;
  for (int shift = 36, slot = 0; shift >= 0; shift -= 12, slot += 16) {
    std::uint16_t pair = 0;
    std::memcpy(&pair, table.pairs[(v >> shift) & 0xFFF].data(), sizeof pair);
    chars |= std::uint64_t{pair} << slot;
  }
  std::memcpy(out, &chars, sizeof chars);
  return out + 8;
}

inline std::uint8_t* EncodeFullGroup(const std::uint8_t* in, std::uint8_t* out,
                                     const PairTable& table) {
  const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
  const auto& high = table.pairs[v >> 12];
  const auto& low = table.pairs[v & 0xFFF];
  out[0] = high[0];
  out[1] = high[1];
  out[2] = low[0];
  out[3] = low[1];
  return out + 4;
}

const PairTable& Pairs() {
  static const PairTable table;
  return table;
}

// One whole line: 45 payload bytes give 60 characters and a line feed.
void EncodeLineScalar(const std::uint8_t* in, std::uint8_t* out) {
  const PairTable& table = Pairs();
  if constexpr (std::endian::native == std::endian::little) {
    // Seven pairs of groups read at most 44 of the line's 45 bytes.
    for (std::size_t g = 0; g + 1 < kBase64GroupsPerLine; g += 2) {
      out = EncodeTwoGroups(in + 3 * g, out, table);
    }
    out = EncodeFullGroup(in + 3 * (kBase64GroupsPerLine - 1), out, table);
  } else {
    for (std::size_t g = 0; g < kBase64GroupsPerLine; ++g)
      out = EncodeFullGroup(in + 3 * g, out, table);
  }
  *out = '\n';
}

// Whole lines: 45 payload bytes give 60 characters and a line feed.
std::uint8_t* EncodeLinesScalar(const std::uint8_t* in, std::size_t lines, std::uint8_t* out) {
  for (std::size_t line = 0; line < lines; ++line) {
    EncodeLineScalar(in + line * kBase64BytesPerLine, out + line * (kBase64LineLength + 1));
  }
  return out + lines * (kBase64LineLength + 1);
}

#if defined(__x86_64__) || defined(__i386__)
// 16 characters from the 12 payload bytes that spread picks out of the 16
// at in: a shuffle puts each group's three bytes where two multiplies can
// cut them into four 6-bit values, one per byte; a saturating subtraction
// and a comparison sort the values into the alphabet's five ranges, and a
// lookup gives what to add to each value to get its character.
[[gnu::target("ssse3")]] __m128i EncodeFourGroups(const std::uint8_t* in, __m128i spread) {
  const __m128i bytes =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), spread);
  const __m128i values = _mm_or_si128(
      _mm_mulhi_epu16(_mm_and_si128(bytes, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040)),
      _mm_mullo_epi16(_mm_and_si128(bytes, _mm_set1_epi32(0x003F03F0)),
                      _mm_set1_epi32(0x01000010)));
  // 0-25 -> 13, 26-51 -> 0, 52-61 -> 1-10, 62 -> 11, 63 -> 12
  const __m128i range =
      _mm_or_si128(_mm_subs_epu8(values, _mm_set1_epi8(51)),
                   _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
  const __m128i shifts =
      _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                    '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  return _mm_add_epi8(values, _mm_shuffle_epi8(shifts, range));
}

// Only called where the processor reports SSSE3; EncodeLineScalar serves all
// others. Three steps of 12 bytes, each read as 16 within the line, then the
// last 9 bytes from the line's last 16, as 12 characters: the line feed and
// the next line are not touched, which another thread may be writing.
[[gnu::target("ssse3")]] inline void EncodeLineSsse3(const std::uint8_t* in, std::uint8_t* out) {
  const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  for (std::size_t step = 0; step < 3; ++step) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * step),
                     EncodeFourGroups(in + 12 * step, spread));
  }
  constexpr std::size_t kLastLoad = kBase64BytesPerLine - 16;  // bytes 29 to 44
  const __m128i lastSpread = _mm_setr_epi8(8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14, 0, 0, 0, 0);
  const __m128i last = EncodeFourGroups(in + kLastLoad, lastSpread);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 48), last);
  const auto lastFour = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(last, 8)));
  std::memcpy(out + 56, &lastFour, sizeof lastFour);
  out[kBase64LineLength] = '\n';
}

// Whole lines, each on its own: the loop that gives them out is compiled
// for SSSE3 too, so that the line's steps join it.
[[gnu::target("ssse3")]] std::uint8_t* EncodeLinesSsse3(const std::uint8_t* in, std::size_t lines,
                                                        std::uint8_t* out) {
  for (std::size_t line = 0; line < lines; ++line) {
    EncodeLineSsse3(in + line * kBase64BytesPerLine, out + line * (kBase64LineLength + 1));
  }
  return out + lines * (kBase64LineLength + 1);
}

using LinesEncoder = std::uint8_t* (*)(const std::uint8_t*, std::size_t, std::uint8_t*);
const LinesEncoder EncodeFullLines = ProcessorHasSsse3() ? EncodeLinesSsse3 : EncodeLinesScalar;
#else
constexpr auto EncodeFullLines = EncodeLinesScalar;
#endif

}  // namespace

std::uint64_t Base64LinesLength(std::uint64_t payloadSize) {
  const std::uint64_t groups = (payloadSize + 2) / 3;
  return 4 * groups + groups / kBase64GroupsPerLine + 1;
}

void EncodeBase64LinesInto(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const PairTable& table = Pairs();
  const std::size_t fullLines = n / kBase64BytesPerLine;
  out = EncodeFullLines(in, fullLines, out);
  in += fullLines * kBase64BytesPerLine;

  std::size_t rest = n % kBase64BytesPerLine;
  const std::size_t restGroups = (rest + 2) / 3;
  while (rest >= 3) {
    out = EncodeFullGroup(in, out, table);
    in += 3;
    rest -= 3;
  }
  std::size_t padding = 0;
  if (rest > 0) {
    // A short last group: its bytes, zero fill bits, then "=" for each
    // missing byte.
    const std::uint32_t v =
        (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
    *out++ = static_cast<std::uint8_t>(kBase64Alphabet[(v >> 18) & 63]);
    *out++ = static_cast<std::uint8_t>(kBase64Alphabet[(v >> 12) & 63]);
    if (rest == 2) *out++ = static_cast<std::uint8_t>(kBase64Alphabet[(v >> 6) & 63]);
    padding = 3 - rest;
  }
  // The line feed after a 15th group comes before the padding of that group.
  if (restGroups == kBase64GroupsPerLine) *out++ = '\n';
  for (std::size_t i = 0; i < padding; ++i) *out++ = '=';
  *out = '\n';
}

void EncodeBase64Lines(MemoryStream& payload, MemoryStream& text, unsigned threads) {
  payload.SetPosition(0);
  const std::int32_t n = payload.Size();
  const std::uint64_t length = Base64LinesLength(static_cast<std::uint64_t>(n));
  // Written piece by piece the text would outgrow the largest capacity first.
  if (length + static_cast<std::uint64_t>(text.Position()) > MemoryStream::kCapacityLimit) {
    throw MakeStreamExpandError();
  }
  std::uint8_t* out = text.WriteInPlace(static_cast<std::int64_t>(length));
  // Lines are independent, so the work is shared at a line's start; only the
  // part that ends the payload writes the short last line and the final line
  // feed.
  const std::uint8_t* in = payload.Data();
  const auto size = static_cast<std::size_t>(n);
  platform::ShareWork(size, kBase64BytesPerLine, threads, [&](std::size_t begin, std::size_t end) {
    std::uint8_t* to = out + begin / kBase64BytesPerLine * (kBase64LineLength + 1);
    if (end == size) {
      EncodeBase64LinesInto(in + begin, end - begin, to);
    } else {
      EncodeFullLines(in + begin, (end - begin) / kBase64BytesPerLine, to);
    }
  });
  payload.SetPosition(n);
}

}  // namespace kelmora
