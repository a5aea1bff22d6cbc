#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "decoder/byte_source.h"
#include "decoder/payload_sink.h"
#include "format/largest_text.h"

namespace kelmora {

// Compares the decoded payload, as it arrives, with the payload the encoder
// keeps of a source file: without its byte-order mark and its trailing CR/LF.
// Both are read once, front to back; the trailing CR/LF of the source are
// known only at its end, so Finish() gives the verdict.
//
// The source is read only as far as the verdict needs, since it may never
// end (a device, a pipe): no further than a difference followed by a byte of
// the source's payload, and never beyond sourceLimit bytes and one more.
class PayloadComparison : public PayloadSink {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  // KelmoraEnc loads no longer file: a longer source was not encoded by it.
  static constexpr std::uint64_t kLongestSource = kLargestText;

  explicit PayloadComparison(ByteSource& source, std::uint64_t sourceLimit = kLongestSource);

  void Accept(const std::uint8_t* bytes, std::size_t count) override;
  // Reads on as far as the verdict needs. Raises EPayloadMismatch naming the
  // first differing payload offset, else the two lengths, or that the
  // encoder would not have encoded the source at all: nothing but line ends,
  // or longer than sourceLimit bytes.
  void Finish();

 private:
  bool DifferenceSettled() const;
  bool Refill();
  void Consume(std::size_t count);

  ByteSource& source_;
  std::uint64_t sourceLimit_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool sourceEnded_ = false;      // nothing more is read from the source
  bool sourceTooLong_ = false;    // it goes on after sourceLimit bytes
  std::uint64_t sourceSize_ = 0;  // bytes of the source file read so far
  std::optional<std::uint8_t> firstByte_;
  std::size_t markLeft_ = 0;      // byte-order mark bytes still to skip
  std::uint64_t compared_ = 0;    // payload offset of buffer_[position_]
  std::uint64_t contentEnd_ = 0;  // payload offset after its last byte that is no CR/LF
  std::uint64_t decodedSize_ = 0;
  std::optional<std::uint64_t> firstDifference_;
};

}  // namespace kelmora
