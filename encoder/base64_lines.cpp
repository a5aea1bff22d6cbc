#include "encoder/base64_lines.h"

#include <array>
#include <bit>
#include <cstring>

#include "core/messages.h"
#include "format/base64_layout.h"
#include "platform/parallel.h"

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

// Payloads from this size on are encoded in two parts at once; below it a
// second thread costs more than it saves.
constexpr std::size_t kSplitFrom = std::size_t{1} << 20;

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

// Whole lines: 45 payload bytes give 60 characters and a line feed.
std::uint8_t* EncodeFullLines(const std::uint8_t* in, std::size_t lines, std::uint8_t* out) {
  const PairTable& table = Pairs();
  for (std::size_t line = 0; line < lines; ++line) {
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
    *out++ = '\n';
    in += kBase64BytesPerLine;
  }
  return out;
}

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

void EncodeBase64Lines(MemoryStream& payload, MemoryStream& text) {
  payload.SetPosition(0);
  const std::int32_t n = payload.Size();
  const std::uint64_t length = Base64LinesLength(static_cast<std::uint64_t>(n));
  // Written piece by piece the text would outgrow the largest capacity first.
  if (length + static_cast<std::uint64_t>(text.Position()) > MemoryStream::kCapacityLimit) {
    throw MakeStreamExpandError();
  }
  std::uint8_t* out = text.WriteInPlace(static_cast<std::int64_t>(length));
  // Lines are independent: the first half of the whole lines and the rest
  // are encoded side by side.
  const std::uint8_t* in = payload.Data();
  const std::size_t size = static_cast<std::size_t>(n);
  const std::size_t firstLines = size >= kSplitFrom ? size / kBase64BytesPerLine / 2 : 0;
  const std::size_t firstBytes = firstLines * kBase64BytesPerLine;
  platform::RunTwoParts([&](int part) {
    if (part == 0) {
      EncodeFullLines(in, firstLines, out);
    } else {
      EncodeBase64LinesInto(in + firstBytes, size - firstBytes,
                            out + firstLines * (kBase64LineLength + 1));
    }
  });
  payload.SetPosition(n);
}

}  // namespace kelmora
