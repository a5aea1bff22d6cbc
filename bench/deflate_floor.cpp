// The floor under KelmoraEnc's run time: zlib's deflate of the same Base64
// text, with the same parameters and piece sizes, into memory, and nothing
// else.
//
//   deflate_floor <input> [repeats] [output]
//
// The text is built untimed on the tool's own road, which stops there. Only
// the deflate is timed, by the wall clock and by the process's CPU clock; with
// repeats > 1 the best of each is kept. Prints one line:
//   <wall seconds> <CPU seconds> <text bytes> <compressed bytes>
// With output, zlib's stream is also written there, untimed, for the script
// to compare with the tool's file byte for byte.

// zlib then takes its input through a const pointer.
#ifndef ZLIB_CONST
#define ZLIB_CONST
#endif
#include <zlib.h>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/cpu_clock.h"
#include "core/exceptions.h"
#include "core/memory_stream.h"
#include "encoder/encoder_road.h"
#include "platform/process.h"

namespace {

constexpr std::size_t kPieceSize = 61440;
constexpr std::size_t kBufferSize = 65536;

// A growing output buffer that doubles through realloc, as a plain C program
// would hold zlib's output in memory.
class GrowingBuffer {
 public:
  GrowingBuffer() = default;
  ~GrowingBuffer() { std::free(data_); }
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;

  void Append(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    if (size_ + count > capacity_) {
      const std::size_t capacity = std::max(size_ + count, capacity_ * 2);
      void* grown = std::realloc(data_, capacity);
      if (grown == nullptr) {
        std::fputs("deflate_floor: out of memory\n", stderr);
        std::exit(1);
      }
      data_ = static_cast<std::uint8_t*>(grown);
      capacity_ = capacity;
    }
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
  }
  std::size_t Size() const { return size_; }
  const std::uint8_t* Data() const { return data_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

void Check(int result, const char* call) {
  if (result < 0) {
    std::fprintf(stderr, "deflate_floor: %s failed (%d)\n", call, result);
    std::exit(1);
  }
}

// Deflates text as the tool does: 61,440-byte pieces in, 64 KiB buffers out.
void DeflateText(const std::uint8_t* text, std::size_t size, GrowingBuffer& output) {
  z_stream zlib{};
  Check(deflateInit2(&zlib, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY),
        "deflateInit2");
  static std::uint8_t buffer[kBufferSize];
  zlib.next_out = buffer;
  zlib.avail_out = kBufferSize;
  for (std::size_t done = 0; done < size;) {
    const std::size_t piece = std::min(size - done, kPieceSize);
    zlib.next_in = text + done;
    zlib.avail_in = static_cast<uInt>(piece);
    while (zlib.avail_in > 0) {
      Check(deflate(&zlib, Z_NO_FLUSH), "deflate");
      if (zlib.avail_out == 0) {
        output.Append(buffer, kBufferSize);
        zlib.next_out = buffer;
        zlib.avail_out = kBufferSize;
      }
    }
    done += piece;
  }
  int result = Z_OK;
  while ((result = deflate(&zlib, Z_FINISH)) != Z_STREAM_END) {
    Check(result, "deflate");
    output.Append(buffer, kBufferSize - zlib.avail_out);
    zlib.next_out = buffer;
    zlib.avail_out = kBufferSize;
  }
  output.Append(buffer, kBufferSize - zlib.avail_out);
  deflateEnd(&zlib);
}

// Takes the Base64 text as the road has made it and ends the road there.
struct TextTaken {};
class TakeText : public kelmora::RoadObserver {
 public:
  explicit TakeText(kelmora::MemoryStream& text) : text_(text) {}
  void StageDone(kelmora::RoadStage stage, const kelmora::MemoryStream& first,
                 const kelmora::MemoryStream&) override {
    if (stage != kelmora::RoadStage::Base64) return;
    text_.WriteExact(first.Data(), first.Size());
    throw TextTaken{};
  }

 private:
  kelmora::MemoryStream& text_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fputs("usage: deflate_floor <input> [repeats] [output]\n", stderr);
    return 2;
  }
  const int repeats =
      argc >= 3 ? static_cast<int>(std::clamp(std::strtol(argv[2], nullptr, 10), 1L, 1000L)) : 1;

  kelmora::PrepareOutOfMemoryFailure();
  kelmora::platform::InitializeProcess();
  kelmora::MemoryStream first;
  try {
    TakeText takeText(first);
    kelmora::EncodeFile(kelmora::platform::InputPathArgument(argc, argv), takeText);
  } catch (const TextTaken&) {
  } catch (const kelmora::Exception& failure) {
    std::fprintf(stderr, "deflate_floor: %s while building the text\n", failure.ClassName());
    return 1;
  }

  const auto* text = first.Data();
  const auto size = static_cast<std::size_t>(first.Size());
  double bestWall = 0;
  double bestCpu = 0;
  std::size_t compressed = 0;
  for (int r = 0; r < repeats; ++r) {
    const double cpuStart = kelmora::bench::ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    GrowingBuffer output;
    DeflateText(text, size, output);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const double cpu = kelmora::bench::ProcessCpuSeconds() - cpuStart;
    if (r == 0 || wall.count() < bestWall) bestWall = wall.count();
    if (r == 0 || cpu < bestCpu) bestCpu = cpu;
    compressed = output.Size();
    if (argc == 4 && r + 1 == repeats) {
      std::FILE* file = std::fopen(argv[3], "wb");
      if (file == nullptr || std::fwrite(output.Data(), 1, output.Size(), file) != output.Size() ||
          std::fclose(file) != 0) {
        std::fprintf(stderr, "deflate_floor: cannot write %s\n", argv[3]);
        return 1;
      }
    }
  }
  std::printf("%.4f %.4f %zu %zu\n", bestWall, bestCpu, size, compressed);
  return 0;
}
