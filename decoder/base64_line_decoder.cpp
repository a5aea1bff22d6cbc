#include "decoder/base64_line_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "base/processor_features.h"
#endif

#include "format/scramble_key.h"

namespace kelmora {

namespace {

constexpr std::uint32_t kNotInAlphabet = 0x100;
// Set in every table entry of a character outside the alphabet; above the
// 24 bits of a group's value.
constexpr std::uint32_t kStray = 0x01000000;

// For each of a group's four places, the character's 6 bits already moved to
// their place in the group's 24-bit value, so that a group is four reads and
// three ORs; kStray for a character outside the alphabet. values holds the
// plain 6-bit value, or kNotInAlphabet.
struct ValueTable {
  std::array<std::uint32_t, 256> values{};
  std::array<std::array<std::uint32_t, 256>, 4> placed{};
  ValueTable() {
    values.fill(kNotInAlphabet);
    for (auto& place : placed) place.fill(kStray);
    for (std::uint32_t i = 0; i < 64; ++i) {
      const auto c = static_cast<std::uint8_t>(kBase64Alphabet[i]);
      values[c] = i;
      for (std::size_t place = 0; place < 4; ++place) placed[place][c] = i << (18 - 6 * place);
    }
  }
};
const ValueTable kTable;

// Payload bytes lose their key in runs of up to kKeyRun; the key is written
// out one period further than that (see kRepeatedKeyLength).
constexpr std::size_t kKeyRun = Base64LineDecoder::kRepeatedKeyLength - kScrambleKeyLength;

void Descramble(std::uint8_t* bytes, std::size_t count, std::size_t& keyIndex,
                const std::array<std::uint8_t, Base64LineDecoder::kRepeatedKeyLength>& key) {
  while (count > 0) {
    const std::size_t run = std::min(count, kKeyRun);
    const std::uint8_t* k = key.data() + keyIndex;
    for (std::size_t i = 0; i < run; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] - k[i]);
    keyIndex = (keyIndex + run) % kScrambleKeyLength;
    bytes += run;
    count -= run;
  }
}

inline std::uint32_t Value(std::uint8_t c) {
  return kTable.values[c];
}

inline std::uint32_t GroupValue(const std::uint8_t* in) {
  return kTable.placed[0][in[0]] | kTable.placed[1][in[1]] | kTable.placed[2][in[2]] |
         kTable.placed[3][in[3]];
}

// Decodes whole groups of alphabet characters; answers false, writing
// nothing of meaning, when one of the characters is not in the alphabet.
// Writes up to 2 bytes beyond the 3 bytes of each group.
inline bool DecodeFullGroups(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  std::uint32_t strays = 0;
  std::size_t g = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Two groups, six bytes, go out as one 8-byte store.
    for (; g + 2 <= groups; g += 2, in += 8, out += 6) {
      const std::uint32_t first = GroupValue(in);
      const std::uint32_t second = GroupValue(in + 4);
      strays |= first | second;
      const std::uint64_t both = (std::uint64_t{first} << 24 | (second & 0xFFFFFF)) << 16;
      const std::uint64_t bytes = __builtin_bswap64(both);
      std::memcpy(out, &bytes, sizeof bytes);
    }
  }
  for (; g < groups; ++g, in += 4, out += 3) {
    const std::uint32_t v = GroupValue(in);
    strays |= v;
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
  return (strays & kStray) == 0;
}

// One whole line of 60 characters into 45 bytes; false when a character is
// not in the alphabet.
bool DecodeLineScalar(const std::uint8_t* in, std::uint8_t* out) {
  return DecodeFullGroups(in, kBase64GroupsPerLine, out);
}

#if defined(__x86_64__) || defined(__i386__)
// Only called where the processor reports SSSE3; DecodeLineScalar serves all
// others.
// 16 characters at a time with SSSE3: two nibble lookups tell alphabet
// characters from all others, a third gives what to add to each character
// to get its value, and two multiply-adds pack four 6-bit values into three
// bytes. 48 of the line's characters go this way, the last 12 as groups.
[[gnu::target("ssse3")]] bool DecodeLineSsse3(const std::uint8_t* in, std::uint8_t* out) {
  const __m128i lowLookup = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i highLookup = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i slash = _mm_set1_epi8(0x2F);
  const __m128i zero = _mm_setzero_si128();
  const __m128i pairWeights = _mm_set1_epi32(0x01400140);
  const __m128i quadWeights = _mm_set1_epi32(0x00011000);
  const __m128i byteOrder = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int strays = 0;
  for (int block = 0; block < 3; ++block, in += 16, out += 12) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i highNibbles = _mm_and_si128(_mm_srli_epi32(chars, 4), slash);
    const __m128i lowNibbles = _mm_and_si128(chars, slash);
    const __m128i classes = _mm_and_si128(_mm_shuffle_epi8(lowLookup, lowNibbles),
                                          _mm_shuffle_epi8(highLookup, highNibbles));
    strays |= _mm_movemask_epi8(_mm_cmpeq_epi8(classes, zero)) ^ 0xFFFF;
    const __m128i isSlash = _mm_cmpeq_epi8(chars, slash);
    const __m128i offsetIndex = _mm_add_epi8(isSlash, highNibbles);
    const __m128i values = _mm_add_epi8(chars, _mm_shuffle_epi8(offsets, offsetIndex));
    const __m128i pairs = _mm_maddubs_epi16(values, pairWeights);
    const __m128i groups = _mm_madd_epi16(pairs, quadWeights);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups, byteOrder));
  }
  return DecodeFullGroups(in, 3, out) && strays == 0;
}

using LineDecoder = bool (*)(const std::uint8_t*, std::uint8_t*);
const LineDecoder DecodeLine = ProcessorHasSsse3() ? DecodeLineSsse3 : DecodeLineScalar;
#else
constexpr auto DecodeLine = DecodeLineScalar;
#endif

}  // namespace

Base64LineDecoder::Base64LineDecoder(PayloadSink& sink, const ScrambleKeyBytes& key)
    : sink_(sink),
      key_(RepeatedScrambleKey<kRepeatedKeyLength>(key)),
      output_(new std::uint8_t[kOutputBufferSize + kOutputSlack]) {}

void Base64LineDecoder::AcceptText(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0 && !fault_) {
    if (ended_) {
      Fail(MakeDecodeFailure<DecodeFault::TextAfterEnd>(InText(line_)));
      return;
    }
    if (carryLength_ > 0) {
      const std::size_t used = CompleteCarriedLine(bytes, count);
      bytes += used;
      count -= used;
      continue;
    }
    // Any stray character, a line feed among the 60 included, sends the line
    // the long way, which names the fault.
    if (count > kBase64LineLength && bytes[kBase64LineLength] == '\n' && pendingPadding_ == 0) {
      MakeRoomForLine();
      if (DecodeLine(bytes, output_.get() + outputFilled_)) {
        outputFilled_ += kBase64BytesPerLine;
        ++line_;
        bytes += kBase64LineLength + 1;
        count -= kBase64LineLength + 1;
        continue;
      }
    }
    const std::size_t look = std::min(count, carry_.size());
    const auto* feed = static_cast<const std::uint8_t*>(std::memchr(bytes, '\n', look));
    if (feed != nullptr) {
      const auto length = static_cast<std::size_t>(feed - bytes);
      TakeLine(bytes, length);
      bytes += length + 1;
      count -= length + 1;
    } else if (look == carry_.size()) {
      TakeLine(bytes, look);
      return;
    } else {
      std::memcpy(carry_.data(), bytes, count);
      carryLength_ = count;
      return;
    }
  }
}

// Completes the line begun in an earlier piece, as far as bytes go; answers
// how many of them it took.
std::size_t Base64LineDecoder::CompleteCarriedLine(const std::uint8_t* bytes, std::size_t count) {
  const std::size_t room = carry_.size() - carryLength_;
  const std::size_t look = std::min(count, room);
  const auto* feed = static_cast<const std::uint8_t*>(std::memchr(bytes, '\n', look));
  const std::size_t take = feed != nullptr ? static_cast<std::size_t>(feed - bytes) : look;
  std::memcpy(carry_.data() + carryLength_, bytes, take);
  carryLength_ += take;
  if (feed == nullptr && carryLength_ < carry_.size()) return take;
  const std::size_t length = carryLength_;
  carryLength_ = 0;
  TakeLine(carry_.data(), length);
  return feed != nullptr ? take + 1 : take;
}

void Base64LineDecoder::Finish() {
  if (fault_) return;
  if (!ended_) {
    if (carryLength_ > 0) {
      if (pendingPadding_ == 0 && !CheckCharacters(carry_.data(), carryLength_)) return;
      Fail(MakeDecodeFailure<DecodeFault::MissingFinalLineFeed>(InText(line_)));
    } else if (pendingPadding_ > 0) {
      Fail(MakeDecodeFailure<DecodeFault::PaddingLine>(InText(line_), pendingPadding_));
    } else {
      Fail(MakeDecodeFailure<DecodeFault::MissingFinalLineFeed>(InText(line_)));
    }
    return;
  }
  FlushOutput();
}

// A line without its line feed; longer than kBase64LineLength only when it
// is too long.
void Base64LineDecoder::TakeLine(const std::uint8_t* line, std::size_t length) {
  if (pendingPadding_ > 0) {
    TakePaddingLine(line, length);
    return;
  }
  if (!CheckCharacters(line, length)) return;
  if (length > kBase64LineLength) {
    Fail(MakeDecodeFailure<DecodeFault::LineTooLong>(InText(line_)));
    return;
  }
  MakeRoomForLine();
  if (length == kBase64LineLength) {
    DecodeGroups(line, kBase64GroupsPerLine);
  } else if (length == kBase64LineLength - 2 || length == kBase64LineLength - 1) {
    // The 15th group is short: its padding follows on the next line.
    DecodeGroups(line, kBase64GroupsPerLine - 1);
    DecodeShortGroup(line, length);
    pendingPadding_ = static_cast<int>(kBase64LineLength - length);
  } else if (length % 4 != 0) {
    Fail(MakeDecodeFailure<DecodeFault::LineLength>(InText(line_), length));
    return;
  } else {
    // The last line; a short last group stands with its padding at its end.
    std::size_t groups = length / 4;
    std::size_t chars = length;
    while (chars > 0 && line[chars - 1] == '=') --chars;
    if (chars < length) --groups;
    DecodeGroups(line, groups);
    if (chars < length) DecodeShortGroup(line, chars);
    if (fault_) return;
    ended_ = true;
  }
  ++line_;
}

void Base64LineDecoder::TakePaddingLine(const std::uint8_t* line, std::size_t length) {
  const bool padding = length == static_cast<std::size_t>(pendingPadding_) &&
                       std::all_of(line, line + length, [](std::uint8_t c) { return c == '='; });
  if (!padding) {
    Fail(MakeDecodeFailure<DecodeFault::PaddingLine>(InText(line_), pendingPadding_));
    return;
  }
  pendingPadding_ = 0;
  ended_ = true;
  ++line_;
}

// Keeps the first fault among the characters; "=" is in place only as the
// padding of a short last group that ends a last line.
bool Base64LineDecoder::CheckCharacters(const std::uint8_t* line, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = line[i];
    if (Value(c) != kNotInAlphabet) continue;
    if (c == '=') {
      const bool lastLine = length < kBase64LineLength && length % 4 == 0;
      const bool onePad = i == length - 1 && i % 4 == 3;
      const bool twoPads = i == length - 2 && i % 4 == 2 && line[length - 1] == '=';
      if (lastLine && (onePad || twoPads)) return true;
      Fail(MakeDecodeFailure<DecodeFault::MisplacedPadding>(InText(line_, i + 1)));
    } else if (c == '\r') {
      Fail(MakeDecodeFailure<DecodeFault::CarriageReturn>(InText(line_, i + 1)));
    } else {
      Fail(MakeDecodeFailure<DecodeFault::InvalidCharacter>(InText(line_, i + 1), FaultHex(c, 2)));
    }
    return false;
  }
  return true;
}

void Base64LineDecoder::DecodeGroups(const std::uint8_t* chars, std::size_t groups) {
  DecodeFullGroups(chars, groups, output_.get() + outputFilled_);
  outputFilled_ += 3 * groups;
}

// The characters of a short group that stands at the end of the charCount
// characters at line: two give one byte, three give two; the bits below them
// must be 0.
void Base64LineDecoder::DecodeShortGroup(const std::uint8_t* line, std::size_t charCount) {
  const std::size_t start = charCount - charCount % 4;
  const std::uint8_t* chars = line + start;
  const std::uint32_t a = Value(chars[0]);
  const std::uint32_t b = Value(chars[1]);
  std::uint8_t* out = output_.get() + outputFilled_;
  if (charCount % 4 == 2) {
    if ((b & 0x0F) != 0) {
      Fail(MakeDecodeFailure<DecodeFault::FillBits>(InText(line_, start + 2)));
      return;
    }
    out[0] = static_cast<std::uint8_t>(a << 2 | b >> 4);
    outputFilled_ += 1;
  } else {
    const std::uint32_t c = Value(chars[2]);
    if ((c & 0x03) != 0) {
      Fail(MakeDecodeFailure<DecodeFault::FillBits>(InText(line_, start + 3)));
      return;
    }
    out[0] = static_cast<std::uint8_t>(a << 2 | b >> 4);
    out[1] = static_cast<std::uint8_t>((b & 0x0F) << 4 | c >> 2);
    outputFilled_ += 2;
  }
}

void Base64LineDecoder::MakeRoomForLine() {
  if (kOutputBufferSize - outputFilled_ < kBase64BytesPerLine) FlushOutput();
}

void Base64LineDecoder::FlushOutput() {
  if (outputFilled_ == 0) return;
  Descramble(output_.get(), outputFilled_, keyIndex_, key_);
  const std::size_t count = outputFilled_;
  outputFilled_ = 0;
  payloadSize_ += count;
  sink_.Accept(output_.get(), count);
}

void Base64LineDecoder::Fail(EBase64Error fault) {
  if (!fault_) fault_.emplace(std::move(fault));
}

}  // namespace kelmora
