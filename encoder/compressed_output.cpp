#include "encoder/compressed_output.h"

#include <algorithm>

#include <zlib.h>

#include "core/messages.h"
#include "encoder/compression_stream.h"
#include "encoder/deflate_engine.h"
#include "format/adler32_checksum.h"
#include "platform/threads.h"

namespace kelmora {

namespace {

// zlib takes the text in pieces of this size.
constexpr std::int32_t kCopyPiece = 61440;
// Below this much text the engine's work areas cost more than its parse
// saves, and starting threads and priming their history more than the
// threads save: zlib does it alone.
constexpr std::int32_t kEngineFrom = 4 << 20;
constexpr std::uint32_t kOneThreadPiece = 64u << 10;
// CM 8 (deflate) with a 2^15-byte window, then FLEVEL 2 (the default level),
// no dictionary and the check bits: what CompressionStream writes.
constexpr std::uint8_t kZlibHeader[] = {0x78, 0x9C};

// The threads the engine computes zlib's bytes on, the caller's counted; 0
// where zlib itself does it. On one thread the engine still costs less than
// zlib: it parses the text where it lies instead of copying it into a window.
unsigned EngineThreadsFor(std::int32_t size, unsigned threads) {
  if (size < kEngineFrom) return 0;
  if (threads == 1) return 1;
  const unsigned usable = platform::UsableProcessors();
  return threads == 0 ? usable : std::min(threads, usable);
}

void CompressWithZlib(MemoryStream& text, MemoryStream& output) {
  CompressionStream compressor(output);
  const std::int32_t size = text.Size();
  for (std::int32_t done = 0; done < size;) {
    const std::int32_t piece = std::min(size - done, kCopyPiece);
    if (compressor.Write(text.Data() + done, piece) != piece) throw MakeWriteError();
    done += piece;
  }
  compressor.Finish();
}

// zlib's bytes computed by the engine; false where only zlib itself can
// tell them, with output as it was.
bool CompressWithEngine(const MemoryStream& text, MemoryStream& output, unsigned threads) {
  const std::int32_t start = output.Position();
  output.WriteExact(kZlibHeader, sizeof kZlibHeader);
  deflate::EngineOptions options;
  options.threads = threads;
  options.feedPiece = kCopyPiece;
  // One thread primes no history for its pieces: smaller ones cost it
  // nothing and hold less.
  if (threads == 1) options.pieceSize = kOneThreadPiece;
  const bool exact =
      deflate::DeflateExactly(text.Data(), static_cast<std::uint32_t>(text.Size()), options,
                              [&output](const std::uint8_t* bytes, std::size_t count) {
                                output.WriteExact(bytes, static_cast<std::int32_t>(count));
                              });
  if (!exact) {
    output.SetSize(start);
    output.SetPosition(start);
    return false;
  }
  const std::uint32_t adler =
      ContinueAdler32(1, text.Data(), static_cast<std::size_t>(text.Size()));
  const std::uint8_t trailer[] = {
      static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
      static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
  output.WriteExact(trailer, sizeof trailer);
  return true;
}

}  // namespace

void CompressText(MemoryStream& text, MemoryStream& output, unsigned threads) {
  text.SetPosition(0);
  // Room for the worst case up front: appending in 64 KiB pieces then never
  // moves the output, which on heaps that grow by copying would briefly hold
  // it twice. Room that compression does not fill is never touched.
  output.TryReserve(static_cast<std::int64_t>(output.Position()) +
                    static_cast<std::int64_t>(compressBound(static_cast<uLong>(text.Size()))));
  const unsigned engineThreads = EngineThreadsFor(text.Size(), threads);
  if (engineThreads == 0 || !CompressWithEngine(text, output, engineThreads)) {
    CompressWithZlib(text, output);
  }
  text.SetPosition(text.Size());
}

}  // namespace kelmora
