#include "decoder/snapshot_decoder.h"

namespace kelmora {

SnapshotDecoder::SnapshotDecoder(PayloadSink& sink, const ScrambleKeyBytes& key)
    : lines_(sink, key), zlib_(lines_) {}

void SnapshotDecoder::Feed(const std::uint8_t* bytes, std::size_t count) {
  zlib_.Feed(bytes, count);
}

void SnapshotDecoder::Finish() {
  zlib_.Finish();
  lines_.Finish();
  if (lines_.Fault()) throw EBase64Error(*lines_.Fault());
}

}  // namespace kelmora
