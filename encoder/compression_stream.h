#pragma once

#include <cstdint>
#include <memory>

#include <zlib.h>

#include "core/memory_stream.h"

namespace kelmora {

// A write-only stream that deflates everything written to it, at zlib's
// default level, into one zlib stream appended to a target MemoryStream.
// Compressed bytes reach the target in whole 64 KiB buffers while writing and
// the rest at Finish().
class CompressionStream {
 public:
  static constexpr std::size_t kBufferSize = 65536;

  explicit CompressionStream(MemoryStream& target);
  // Ends zlib's state if Finish() did not complete (a failure while writing
  // or finishing).
  ~CompressionStream();
  CompressionStream(const CompressionStream&) = delete;
  CompressionStream& operator=(const CompressionStream&) = delete;

  // Compresses count bytes; always takes them all and returns count.
  std::int32_t Write(const void* bytes, std::int32_t count);

  // Completes the zlib stream and ends zlib's state; when it fails, releasing
  // the stream ends zlib's state. Runs once, after the last write.
  void Finish();

 private:
  // One byte of the zlib stream's wrapping, into the buffer, which goes to
  // the target first when it is full.
  void PutByte(std::uint8_t byte);
  void RestoreTargetPosition();
  void AppendToTarget(std::size_t count);
  void ResetOutputBuffer();

  MemoryStream& target_;
  std::int64_t targetPosition_;
  z_stream zlib_{};
  bool zlibActive_ = false;
  bool allocationFailed_ = false;
  std::uint32_t adler_ = 1;  // of everything written so far
  std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace kelmora
