#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/base64_line_decoder.h"
#include "decoder/payload_sink.h"
#include "decoder/zlib_reader.h"
#include "format/scramble_key.h"

namespace kelmora {

// Turns the bytes of a .zlib file, fed in pieces of any size, back into the
// payload the encoder kept: inflate, read the Base64 lines, subtract the
// key. One pass in constant memory. A fault of the zlib stream is raised as
// soon as it is found; a fault of the text only at Finish(), once the stream
// proved intact, because a damaged stream would explain it.
class SnapshotDecoder {
 public:
  explicit SnapshotDecoder(PayloadSink& sink, const ScrambleKeyBytes& key = ScrambleKey);

  void Feed(const std::uint8_t* bytes, std::size_t count);
  // Checks the end of the stream and of the text and hands the last payload
  // bytes to the sink.
  void Finish();

  std::uint64_t BytesRead() const { return zlib_.BytesRead(); }
  std::uint64_t PayloadSize() const { return lines_.PayloadSize(); }

 private:
  Base64LineDecoder lines_;
  ZlibReader zlib_;
};

}  // namespace kelmora
