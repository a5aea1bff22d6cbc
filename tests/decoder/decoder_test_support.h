#pragma once

// Helpers for the decoder's tests: files made by the encoder's own stages,
// and a sink that keeps what it is given.

#include <algorithm>

#include "decoder/payload_sink.h"
#include "decoder/snapshot_decoder.h"
#include "encoder/base64_lines.h"
#include "encoder/compressed_output.h"
#include "encoder/scrambler.h"
#include "tests/build_key.h"
#include "unit/test_support.h"

namespace kelmora::test {

class CollectingSink : public PayloadSink {
 public:
  void Accept(const std::uint8_t* bytes, std::size_t count) override {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
  }
  const Bytes& Collected() const { return bytes_; }

 private:
  Bytes bytes_;
};

// The .zlib file the encoder writes for this payload.
inline Bytes EncodeWithEncoder(const Bytes& payload) {
  MemoryStream source;
  MemoryStream scrambled;
  MemoryStream text;
  MemoryStream output;
  Fill(source, payload);
  ScramblePayload(source, static_cast<std::int32_t>(payload.size()), scrambled, ScrambleKey, 0);
  EncodeBase64Lines(scrambled, text, 0);
  CompressText(text, output, 0);
  return Contents(output);
}

// Decodes file fed in pieces of pieceSize bytes.
inline Bytes Decode(const Bytes& file, std::size_t pieceSize = 1 << 16) {
  CollectingSink sink;
  SnapshotDecoder decoder(sink);
  for (std::size_t at = 0; at < file.size(); at += pieceSize) {
    decoder.Feed(file.data() + at, std::min(pieceSize, file.size() - at));
  }
  decoder.Finish();
  return sink.Collected();
}

}  // namespace kelmora::test
