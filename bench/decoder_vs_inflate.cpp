// KelmoraDec's decoding engine against zlib's own inflate of the same .zlib
// file, both from memory, run alternately in one process.
//
//   decoder_vs_inflate <file.zlib> [repeats]
//
// The file is loaded untimed. "inflate" is inflateInit and inflate of the
// whole file (header and Adler-32 checked by zlib) into one 1 MiB buffer that
// is overwritten; "decoder" is SnapshotDecoder fed in 256 KiB pieces, as the
// tool reads, with a sink that drops the payload. With repeats > 1 the best
// time of each is kept. Prints one line:
//   <inflate wall> <inflate CPU> <decoder wall> <decoder CPU> <text bytes> <payload bytes>

// zlib then takes its input through a const pointer.
#ifndef ZLIB_CONST
#define ZLIB_CONST
#endif
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/cpu_clock.h"
#include "core/exceptions.h"
#include "decoder/snapshot_decoder.h"

namespace {

constexpr std::size_t kInflateOutput = std::size_t{1} << 20;
constexpr std::size_t kReadPiece = std::size_t{256} << 10;

std::uint64_t InflateAlone(const std::vector<std::uint8_t>& file) {
  static const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kInflateOutput]);
  z_stream zlib{};
  if (inflateInit(&zlib) != Z_OK) std::exit(1);
  zlib.next_in = file.data();
  zlib.avail_in = static_cast<uInt>(file.size());
  std::uint64_t produced = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    zlib.next_out = buffer.get();
    zlib.avail_out = static_cast<uInt>(kInflateOutput);
    result = inflate(&zlib, Z_NO_FLUSH);
    produced += kInflateOutput - zlib.avail_out;
  }
  inflateEnd(&zlib);
  if (result != Z_STREAM_END) {
    std::fprintf(stderr, "decoder_vs_inflate: inflate failed (%d)\n", result);
    std::exit(1);
  }
  return produced;
}

class DroppingSink : public kelmora::PayloadSink {
 public:
  void Accept(const std::uint8_t*, std::size_t) override {}
};

std::uint64_t DecodeAlone(const std::vector<std::uint8_t>& file) {
  DroppingSink sink;
  kelmora::SnapshotDecoder decoder(sink);
  for (std::size_t at = 0; at < file.size(); at += kReadPiece) {
    decoder.Feed(file.data() + at, std::min(kReadPiece, file.size() - at));
  }
  decoder.Finish();
  return decoder.PayloadSize();
}

struct Best {
  double wall = 0;
  double cpu = 0;
  template <typename Work>
  std::uint64_t Time(bool first, Work work) {
    const double cpuStart = kelmora::bench::ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t result = work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double used = kelmora::bench::ProcessCpuSeconds() - cpuStart;
    if (first || elapsed.count() < wall) wall = elapsed.count();
    if (first || used < cpu) cpu = used;
    return result;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: decoder_vs_inflate <file.zlib> [repeats]\n", stderr);
    return 2;
  }
  const int repeats =
      argc == 3 ? static_cast<int>(std::clamp(std::strtol(argv[2], nullptr, 10), 1L, 1000L)) : 1;
  kelmora::PrepareOutOfMemoryFailure();
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> file(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()))) {
    std::fprintf(stderr, "decoder_vs_inflate: cannot read %s\n", argv[1]);
    return 1;
  }

  Best inflateTime;
  Best decoderTime;
  std::uint64_t text = 0;
  std::uint64_t payload = 0;
  try {
    for (int r = 0; r < repeats; ++r) {
      text = inflateTime.Time(r == 0, [&] { return InflateAlone(file); });
      payload = decoderTime.Time(r == 0, [&] { return DecodeAlone(file); });
    }
  } catch (const kelmora::Exception& failure) {
    std::fprintf(stderr, "decoder_vs_inflate: %s\n", failure.ClassName());
    return 1;
  }
  std::printf("%.4f %.4f %.4f %.4f %llu %llu\n", inflateTime.wall, inflateTime.cpu,
              decoderTime.wall, decoderTime.cpu, static_cast<unsigned long long>(text),
              static_cast<unsigned long long>(payload));
  return 0;
}
