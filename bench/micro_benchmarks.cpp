// Throughput of the two CPU-bound stages that run before deflate, in payload
// bytes per second: the key scrambler and the Base64 line encoder; and of
// the decoder's Adler-32 beside zlib's, over the 256 KiB pieces it checks.
// The 1 MiB buffers stay in the caches; the 64 MiB ones measure the stage
// against main memory, as the tool runs it on a large snapshot.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "format/adler32_checksum.h"
#include "encoder/base64_lines.h"
#include "encoder/scrambler.h"

namespace {

std::vector<std::uint8_t> Payload(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = 0x2545F491u;
  for (auto& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

void BM_ScrambleBytes(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> in = Payload(size);
  std::vector<std::uint8_t> out(size);
  for (auto _ : state) {
    kelmora::ScrambleBytes(in.data(), out.data(), size);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_EncodeBase64LinesInto(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> in = Payload(size);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kelmora::Base64LinesLength(size)));
  for (auto _ : state) {
    kelmora::EncodeBase64LinesInto(in.data(), size, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ContinueAdler32(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> in = Payload(size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelmora::ContinueAdler32(1, in.data(), size));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ZlibAdler32(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> in = Payload(size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(adler32(1, in.data(), static_cast<uInt>(size)));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t kKiB = 1 << 10;

BENCHMARK(BM_ScrambleBytes)->Arg(1 * kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBase64LinesInto)->Arg(1 * kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContinueAdler32)->Arg(256 * kKiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibAdler32)->Arg(256 * kKiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
