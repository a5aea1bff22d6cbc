#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "format/scramble_key.h"

namespace kelmora {

// Takes the bytes of the encoded file piece by piece.
class EncodedSink {
 public:
  virtual ~EncodedSink() = default;
  virtual void Accept(const std::uint8_t* bytes, std::size_t count) = 0;
};

// The encoder's stages for a file that arrives piece by piece, in memory
// that does not grow with it: the bytes handed on are those the whole-file
// stages write, however the file is cut. A byte-order mark needs only the
// first bytes; trailing CR/LF only a held-back run (one bit a byte, the one
// thing that grows: with a run of line ends inside the payload); Base64
// lines are independent of each other, and zlib's output does not depend on
// how its input arrives. Failures are those of the whole-file stages, each
// raised as soon as it is certain.
class StreamingEncoder {
 public:
  StreamingEncoder(const ScrambleKeyBytes& key, EncodedSink& sink);
  ~StreamingEncoder();
  StreamingEncoder(const StreamingEncoder&) = delete;
  StreamingEncoder& operator=(const StreamingEncoder&) = delete;

  void Feed(const std::uint8_t* bytes, std::size_t count);
  // The file has ended: the last line, the end of the zlib stream.
  void Finish();

 private:
  void TakePayload(const std::uint8_t* bytes, std::size_t count);
  void ReleaseHeldLineEnds();
  void EncodeFullLines();
  void Deflate(const std::uint8_t* text, std::size_t count, int flush);

  ScrambleKeyBytes key_;
  EncodedSink& sink_;
  std::uint64_t inputSize_ = 0;
  bool sawOtherThanLineEnds_ = false;
  std::size_t markLeft_ = 0;        // bytes of a byte-order mark still to skip
  std::vector<bool> heldLineEnds_;  // true: LF, false: CR
  std::uint64_t payloadSize_ = 0;
  // Scrambled payload bytes not yet written as Base64, whole lines at a time.
  std::unique_ptr<std::uint8_t[]> lines_;
  std::size_t linesFilled_ = 0;
  std::unique_ptr<std::uint8_t[]> text_;
  std::unique_ptr<std::uint8_t[]> deflated_;
  z_stream zlib_{};
  bool zlibActive_ = false;
};

}  // namespace kelmora
