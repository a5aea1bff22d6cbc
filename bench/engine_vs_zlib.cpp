// zlib's deflate of KelmoraEnc's Base64 text beside the encoder's own
// parallel deflate of it, which must give the same bytes.
//
//   engine_vs_zlib <input> <threads> [repeats]
//
// The text is built untimed on the tool's own road, as deflate_floor does.
// Prints one line:
//   <zlib wall> <zlib CPU> <engine wall> <engine CPU> <text bytes> <pieces> <fall-backs>
// and fails (status 1) when the bytes differ.

#ifndef ZLIB_CONST
#define ZLIB_CONST
#endif
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/cpu_clock.h"
#include "core/exceptions.h"
#include "core/memory_stream.h"
#include "encoder/deflate_engine.h"
#include "encoder/encoder_road.h"
#include "platform/process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Window bits of -15 make zlib emit a raw deflate stream, with no zlib header and no Adler-32 at
// the end, so the result can be compared directly with what DeflateExactly hands over.
Bytes ZlibRaw(const std::uint8_t* text, std::size_t size) {
  z_stream zlib{};
  deflateInit2(&zlib, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The bound is asked for after deflateInit2 because it depends on the stream's parameters. One
  // buffer of that size takes the whole output, so the loops below never reset next_out.
  Bytes out(deflateBound(&zlib, static_cast<uLong>(size)));
  zlib.next_out = out.data();
  zlib.avail_out = static_cast<uInt>(out.size());
  for (std::size_t done = 0; done < size;) {
    // A text of 150,000 bytes goes in as pieces of 61,440, 61,440 and 27,120.
    const std::size_t piece = std::min<std::size_t>(size - done, 61440);
    zlib.next_in = text + done;
    zlib.avail_in = static_cast<uInt>(piece);
    while (zlib.avail_in > 0) deflate(&zlib, Z_NO_FLUSH);
    done += piece;
  }
  while (deflate(&zlib, Z_FINISH) != Z_STREAM_END) {
  }
  // Cuts off the unused tail of the bound; otherwise main's comparison would count it as output.
  out.resize(zlib.total_out);
  deflateEnd(&zlib);
  return out;
}

// Carries no data and has no base class, so main needs a separate handler for it beside the one
// for kelmora::Exception.
struct TextTaken {};
class TakeText : public kelmora::RoadObserver {
 public:
  explicit TakeText(kelmora::MemoryStream& text) : text_(text) {}
  void StageDone(kelmora::RoadStage stage, const kelmora::MemoryStream& first,
                 const kelmora::MemoryStream&) override {
    if (stage != kelmora::RoadStage::Base64) return;
    // The copy must come before the throw, which leaves EncodeFile; the text lives on in the
    // caller's stream.
    text_.WriteExact(first.Data(), first.Size());
    throw TextTaken{};
  }

 private:
  kelmora::MemoryStream& text_;
};

// Keeps the lowest wall and CPU times separately, so they may come from different repeats. Zero
// stands for "not measured yet", so callers start both at 0: walls of 0.8, 0.6 and 0.7 leave 0.6.
template <class Work>
void Time(Work&& work, double& wall, double& cpu) {
  const double cpuStart = kelmora::bench::ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double used = kelmora::bench::ProcessCpuSeconds() - cpuStart;
  if (wall == 0 || elapsed.count() < wall) wall = elapsed.count();
  if (cpu == 0 || used < cpu) cpu = used;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fputs("usage: engine_vs_zlib <input> <threads> [repeats]\n", stderr);
    return 2;
  }
  // Text without digits parses as 0 and becomes 1 thread; 100 becomes 64.
  const auto threads =
      static_cast<unsigned>(std::clamp(std::strtol(argv[2], nullptr, 10), 1L, 64L));
  const int repeats =
      argc == 4 ? static_cast<int>(std::clamp(std::strtol(argv[3], nullptr, 10), 1L, 100L)) : 1;
  kelmora::PrepareOutOfMemoryFailure();
  kelmora::platform::InitializeProcess();
  kelmora::MemoryStream first;
  try {
    TakeText takeText(first);
    kelmora::EncodeFile(kelmora::platform::InputPathArgument(2, argv), takeText);
  } catch (const TextTaken&) {
  } catch (const kelmora::Exception& failure) {
    std::fprintf(stderr, "engine_vs_zlib: %s while building the text\n", failure.ClassName());
    return 1;
  }
  const auto* text = first.Data();
  const auto size = static_cast<std::uint32_t>(first.Size());
  double zlibWall = 0, zlibCpu = 0, engineWall = 0, engineCpu = 0;
  Bytes expected;
  Bytes actual;
  kelmora::deflate::EngineReport report;
  for (int r = 0; r < repeats; ++r) {
    Time([&] { expected = ZlibRaw(text, size); }, zlibWall, zlibCpu);
    Time(
        [&] {
          // The sink below only appends, so bytes kept from an earlier repeat would make the
          // comparison fail.
          actual.clear();
          report = {};
          kelmora::deflate::EngineOptions options;
          options.threads = threads;
          if (!kelmora::deflate::DeflateExactly(
                  text, size, options,
                  [&](const std::uint8_t* bytes, std::size_t count) {
                    actual.insert(actual.end(), bytes, bytes + count);
                  },
                  &report)) {
            // The assignment replaces whatever the sink has already received, and this zlib run
            // counts towards the engine's time.
            actual = ZlibRaw(text, size);
          }
        },
        engineWall, engineCpu);
    if (actual != expected) {
      std::fputs("engine_vs_zlib: the engine's bytes differ from zlib's\n", stderr);
      return 1;
    }
  }
  // The times are the best of all repeats, but the piece and fall-back counts are those of the
  // last one.
  std::printf("%.4f %.4f %.4f %.4f %u %llu %llu\n", zlibWall, zlibCpu, engineWall, engineCpu, size,
              static_cast<unsigned long long>(report.pieces),
              static_cast<unsigned long long>(report.fallbacks));
  return 0;
}
