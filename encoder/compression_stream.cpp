#include "encoder/compression_stream.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/exceptions.h"
#include "core/messages.h"
#include "format/adler32_checksum.h"

namespace kelmora {

namespace {

// zlib's default level and its largest window. zlib deflates the data alone
// (a raw stream); the header and the checksum that wrap it into a zlib stream
// are written here, the checksum with the decoder's loop, several times as
// fast as zlib's own: the bytes are the same.
constexpr int kLevel = Z_DEFAULT_COMPRESSION;
constexpr int kWindowBits = 15;
// CM 8 (deflate) with a 2^15-byte window, then FLEVEL 2 (the default level),
// no dictionary and the check bits that make both bytes a multiple of 31.
constexpr std::uint8_t kZlibHeader[] = {0x78, 0x9C};
static_assert((kZlibHeader[0] * 256 + kZlibHeader[1]) % 31 == 0, "FCHECK makes a multiple of 31");
static_assert(kZlibHeader[0] == 8 + ((kWindowBits - 8) << 4), "CMF names deflate and the window");

// zlib is C: a failure must not unwind through it. The hook notes that the
// heap gave out and returns null; the constructor then raises EOutOfMemory
// once zlib has cleaned up.
voidpf AllocateForZlib(voidpf opaque, uInt items, uInt size) {
  void* block = nullptr;
  if (size == 0 || items <= std::numeric_limits<std::size_t>::max() / size) {
    // At least one byte: malloc(0) may answer null, which is no shortage.
    block = std::malloc(std::max<std::size_t>(static_cast<std::size_t>(items) * size, 1));
  }
  if (block == nullptr) *static_cast<bool*>(opaque) = true;
  return block;
}

void FreeForZlib(voidpf, voidpf block) {
  std::free(block);
}

}  // namespace

CompressionStream::CompressionStream(MemoryStream& target)
    : target_(target), targetPosition_(target.Position()), buffer_(new std::uint8_t[kBufferSize]) {
  ResetOutputBuffer();
  for (const std::uint8_t byte : kZlibHeader) PutByte(byte);
  zlib_.zalloc = AllocateForZlib;
  zlib_.zfree = FreeForZlib;
  zlib_.opaque = &allocationFailed_;
  const int result = deflateInit2(&zlib_, kLevel, Z_DEFLATED, -kWindowBits, 8, Z_DEFAULT_STRATEGY);
  if (allocationFailed_) {
    if (result == Z_OK) deflateEnd(&zlib_);
    RaiseOutOfMemory();
  }
  CheckZlibResult(result);
  zlibActive_ = true;
}

CompressionStream::~CompressionStream() {
  if (zlibActive_) deflateEnd(&zlib_);
}

void CompressionStream::ResetOutputBuffer() {
  zlib_.next_out = buffer_.get();
  zlib_.avail_out = static_cast<uInt>(kBufferSize);
}

void CompressionStream::PutByte(std::uint8_t byte) {
  if (zlib_.avail_out == 0) {
    AppendToTarget(kBufferSize);
    ResetOutputBuffer();
  }
  *zlib_.next_out++ = byte;
  --zlib_.avail_out;
}

void CompressionStream::RestoreTargetPosition() {
  if (target_.Position() != targetPosition_) {
    target_.SetPosition(static_cast<std::int32_t>(targetPosition_));
  }
}

void CompressionStream::AppendToTarget(std::size_t count) {
  target_.WriteExact(buffer_.get(), static_cast<std::int32_t>(count));
}

std::int32_t CompressionStream::Write(const void* bytes, std::int32_t count) {
  adler_ = ContinueAdler32(adler_, static_cast<const std::uint8_t*>(bytes),
                           static_cast<std::size_t>(count));
  zlib_.next_in = static_cast<const Bytef*>(bytes);
  zlib_.avail_in = static_cast<uInt>(count);
  RestoreTargetPosition();
  while (zlib_.avail_in > 0) {
    CheckZlibResult(deflate(&zlib_, Z_NO_FLUSH));
    if (zlib_.avail_out == 0) {
      AppendToTarget(kBufferSize);
      ResetOutputBuffer();
      targetPosition_ = target_.Position();
    }
  }
  return count;
}

void CompressionStream::Finish() {
  if (!zlibActive_) return;
  zlib_.next_in = nullptr;
  zlib_.avail_in = 0;
  RestoreTargetPosition();
  while (CheckZlibResult(deflate(&zlib_, Z_FINISH)) != Z_STREAM_END) {
    AppendToTarget(kBufferSize - zlib_.avail_out);
    ResetOutputBuffer();
  }
  // The checksum of the text ends the zlib stream, most significant byte first.
  for (int shift = 24; shift >= 0; shift -= 8) PutByte(static_cast<std::uint8_t>(adler_ >> shift));
  if (zlib_.avail_out < kBufferSize) AppendToTarget(kBufferSize - zlib_.avail_out);
  // On a failure above, the destructor ends zlib's state as the stream is
  // released.
  deflateEnd(&zlib_);
  zlibActive_ = false;
}

}  // namespace kelmora
