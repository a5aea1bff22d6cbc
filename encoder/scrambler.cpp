#include "encoder/scrambler.h"

#include <algorithm>
#include <array>

#include "format/scramble_key.h"
#include "platform/parallel.h"

namespace kelmora {

namespace {

// The key is added a block at a time: one block holds whole key periods and
// is long enough for the compiler to add it with vector instructions.
constexpr std::size_t kPeriodsPerBlock = 64;
constexpr std::size_t kBlockSize = kScrambleKeyLength * kPeriodsPerBlock;

// Payloads from this size on are scrambled in two parts at once; below it a
// second thread costs more than it saves.
constexpr std::size_t kSplitFrom = std::size_t{1} << 20;

void AddKey(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* key, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + key[i]);
}

}  // namespace

void ScrambleBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                   const ScrambleKeyBytes& key) {
  const std::array<std::uint8_t, kBlockSize> block = RepeatedScrambleKey<kBlockSize>(key);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = std::min(kBlockSize, count - done);
    AddKey(in + done, out + done, block.data(), n);
    done += n;
  }
}

void ScramblePayload(MemoryStream& source, std::int32_t payloadEnd, MemoryStream& target,
                     const ScrambleKeyBytes& key) {
  const std::int32_t start = source.Position();
  const std::int64_t count = static_cast<std::int64_t>(payloadEnd) - start;
  if (count <= 0) return;
  std::uint8_t* out = target.WriteInPlace(count);
  const std::uint8_t* in = source.Data() + start;
  const auto size = static_cast<std::size_t>(count);
  // Split at a whole number of key periods, so that both parts start with
  // key byte 0.
  const std::size_t first =
      size >= kSplitFrom ? size / 2 / kScrambleKeyLength * kScrambleKeyLength : 0;
  platform::RunTwoParts([&](int part) {
    if (part == 0) {
      ScrambleBytes(in, out, first, key);
    } else {
      ScrambleBytes(in + first, out + first, size - first, key);
    }
  });
  source.SetPosition(payloadEnd);
}

}  // namespace kelmora
