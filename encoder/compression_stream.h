#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <zlib.h>

#include "core/memory_stream.h"

namespace kelmora {

enum class CompressionLevel { None, Fastest, Default, Best };

enum class SeekOrigin { Begin, Current, End };

// A write-only stream that deflates everything written to it into one zlib
// stream appended to a target MemoryStream. Compressed bytes reach the target
// in whole 64 KiB buffers while writing and the rest at Finish().
class CompressionStream {
 public:
  static constexpr std::size_t kBufferSize = 65536;
  using ProgressListener = std::function<void(CompressionStream&)>;

  CompressionStream(MemoryStream& target, CompressionLevel level);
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

  // Reading, moving and asking for the size are refused with
  // "Invalid ZStream operation!"; a move by 0 from the current position
  // answers the number of bytes written so far.
  std::int32_t Read(void* bytes, std::int32_t count);
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) const;
  std::int64_t Size() const;

  void SetProgressListener(ProgressListener listener) { listener_ = std::move(listener); }

 private:
  void RestoreTargetPosition();
  void AppendToTarget(std::size_t count);
  void ResetOutputBuffer();

  MemoryStream& target_;
  std::int64_t targetPosition_;
  z_stream zlib_{};
  bool zlibActive_ = false;
  bool allocationFailed_ = false;
  std::unique_ptr<std::uint8_t[]> buffer_;
  ProgressListener listener_;
};

}  // namespace kelmora
