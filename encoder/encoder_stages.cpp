#include "encoder/encoder_stages.h"

#include <cstring>

#include "core/messages.h"
#include "encoder/base64_lines.h"
#include "encoder/compressed_output.h"
#include "encoder/payload.h"
#include "encoder/scrambler.h"
#include "format/payload_rules.h"
#include "platform/memory.h"

namespace kelmora {

namespace {

// The length of the payload of count bytes: without a leading byte-order
// mark and the trailing CR/LF. Only the ends are read.
std::uint64_t PayloadLengthOf(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return 0;
  const auto start = static_cast<std::size_t>(ByteOrderMarkLength(bytes[0]));
  std::size_t end = count;
  while (end > start && IsLineEndByte(bytes[end - 1])) --end;
  return end > start ? end - start : 0;
}

}  // namespace

void LoadInputBytes(const std::uint8_t* bytes, std::size_t count, MemoryStream& stream) {
  // The text's length follows from the payload's: an input whose text could
  // not be held is refused now, with the failure the Base64 stage would
  // raise, instead of after the copy and the scrambling.
  if (count <= static_cast<std::size_t>(MemoryStream::kCapacityLimit) &&
      Base64LinesLength(PayloadLengthOf(bytes, count)) >
          static_cast<std::uint64_t>(MemoryStream::kCapacityLimit)) {
    throw MakeStreamExpandError();
  }
  // A count beyond the limit (or beyond int64, which wraps below 0) is
  // refused by the stream itself, with the failure a file that long gets.
  stream.SetSize(static_cast<std::int64_t>(count));
  if (count > 0) std::memcpy(stream.Data(), bytes, count);
  stream.SetPosition(0);
}

namespace {

// The two streams take their buffers from one reuse while it lasts.
class SharedReuse {
 public:
  SharedReuse(MemoryStream& first, MemoryStream& second) : first_(first), second_(second) {
    first_.UseBufferReuse(&reuse_);
    second_.UseBufferReuse(&reuse_);
  }
  ~SharedReuse() {
    first_.UseBufferReuse(nullptr);
    second_.UseBufferReuse(nullptr);
  }
  SharedReuse(const SharedReuse&) = delete;
  SharedReuse& operator=(const SharedReuse&) = delete;

 private:
  // Made first and ended last: what it keeps goes back after the streams
  // have let go of it.
  platform::BufferReuse reuse_;
  MemoryStream& first_;
  MemoryStream& second_;
};

}  // namespace

void EncodeLoadedFile(MemoryStream& first, MemoryStream& second, RoadObserver& observer,
                      const ScrambleKeyBytes& key, unsigned threads) {
  const std::int32_t payloadEnd = FindPayloadEnd(first);
  observer.StageDone(RoadStage::PayloadEnd, first, second);
  observer.TrailingLineEndsFound(static_cast<std::int64_t>(first.Size()) - payloadEnd);
  SkipByteOrderMark(first);
  observer.StageDone(RoadStage::ByteOrderMark, first, second);
  {
    // Each form of the data is released right before the next is made, in
    // memory that has just been touched: the next form takes it over. The
    // memory kept for it belongs to this encoding alone.
    const SharedReuse reuse(first, second);
    ScramblePayload(first, payloadEnd, second, key, threads);
    observer.StageDone(RoadStage::Scramble, first, second);
    first.Clear();
    observer.StageDone(RoadStage::ReleaseInput, first, second);
    EncodeBase64Lines(second, first, threads);
    observer.StageDone(RoadStage::Base64, first, second);
    second.Clear();
    observer.StageDone(RoadStage::ReleasePayload, first, second);
    CompressText(first, second, threads);
    observer.StageDone(RoadStage::Compress, first, second);
  }
  // The text is not needed once it is compressed. Releasing it to the system
  // before the save lets the system cache the written file in the memory
  // just given back, instead of finding fresh memory for it, which costs as
  // much time as the write itself.
  first.Clear();
  observer.StageDone(RoadStage::ReleaseText, first, second);
}

}  // namespace kelmora
