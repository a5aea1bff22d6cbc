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
                     const ScrambleKeyBytes& key, unsigned threads) {
  const std::int32_t start = source.Position();
  const std::int64_t count = static_cast<std::int64_t>(payloadEnd) - start;
  if (count <= 0) return;
  std::uint8_t* out = target.WriteInPlace(count);
  const std::uint8_t* in = source.Data() + start;
  const auto size = static_cast<std::size_t>(count);
  // Shared at a whole number of key periods, so that each part starts with
  // key byte 0.
  platform::ShareWork(size, kScrambleKeyLength, threads, [&](std::size_t begin, std::size_t end) {
    ScrambleBytes(in + begin, out + begin, end - begin, key);
  });
  source.SetPosition(payloadEnd);
}

}  // namespace kelmora
