#include "encoder/compressed_output.h"

#include <algorithm>

#include <zlib.h>

#include "core/messages.h"
#include "encoder/compression_stream.h"

namespace kelmora {

namespace {

// zlib takes the text in pieces of this size.
constexpr std::int32_t kCopyPiece = 61440;

}  // namespace

void CompressText(MemoryStream& text, MemoryStream& output) {
  text.SetPosition(0);
  // Room for the worst case up front: appending in 64 KiB pieces then never
  // moves the output, which on heaps that grow by copying would briefly hold
  // it twice. Room that compression does not fill is never touched.
  output.TryReserve(static_cast<std::int64_t>(output.Position()) +
                    static_cast<std::int64_t>(compressBound(static_cast<uLong>(text.Size()))));
  CompressionStream compressor(output);
  const std::int32_t size = text.Size();
  for (std::int32_t done = 0; done < size;) {
    const std::int32_t piece = std::min(size - done, kCopyPiece);
    if (compressor.Write(text.Data() + done, piece) != piece) throw MakeWriteError();
    done += piece;
  }
  text.SetPosition(size);
  compressor.Finish();
}

}  // namespace kelmora
