#include "encoder/encoder_stages.h"

#include <cstring>

#include "encoder/base64_lines.h"
#include "encoder/compressed_output.h"
#include "encoder/payload.h"
#include "encoder/scrambler.h"
#include "platform/memory.h"

namespace kelmora {

void LoadInputBytes(const std::uint8_t* bytes, std::size_t count, MemoryStream& stream) {
  // A count beyond the limit (or beyond int64, which wraps below 0) is
  // refused by the stream itself, with the failure a file that long gets.
  stream.SetSize(static_cast<std::int64_t>(count));
  if (count > 0) std::memcpy(stream.Data(), bytes, count);
  stream.SetPosition(0);
}

void EncodeLoadedFile(MemoryStream& first, MemoryStream& second, RoadObserver& observer,
                      const ScrambleKeyBytes& key, unsigned threads) {
  const std::int32_t payloadEnd = FindPayloadEnd(first);
  observer.StageDone(RoadStage::PayloadEnd, first, second);
  observer.TrailingLineEndsFound(static_cast<std::int64_t>(first.Size()) - payloadEnd);
  SkipByteOrderMark(first);
  observer.StageDone(RoadStage::ByteOrderMark, first, second);
  {
    // Each form of the data is released right before the next is made, in
    // memory that has just been touched: the next form takes it over.
    const platform::BufferReuse reuse;
    ScramblePayload(first, payloadEnd, second, key);
    observer.StageDone(RoadStage::Scramble, first, second);
    first.Clear();
    observer.StageDone(RoadStage::ReleaseInput, first, second);
    EncodeBase64Lines(second, first);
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
