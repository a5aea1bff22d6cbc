#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "decoder/decode_failures.h"
#include "decoder/payload_sink.h"
#include "format/base64_layout.h"
#include "format/scramble_key.h"

namespace kelmora {

// Reads the Base64 lines of the inflated text, subtracts the scramble key
// and hands the payload to a sink. Accepts exactly the layout the encoder
// writes: lines of 60 characters, each closed by a line feed; a last line of
// 0 to 56 characters in whole groups, padding included; or, when the last
// group is the 15th of its line and short, that line with 58 or 59
// characters and its padding alone on the next line.
//
// A fault in the text is kept, not raised: the text after it is ignored, and
// the caller raises it once the zlib stream around the text proved intact,
// since a damaged stream explains a damaged text.
class Base64LineDecoder : public TextSink {
 public:
  // Payload bytes collected before they go to the sink.
  static constexpr std::size_t kOutputBufferSize = std::size_t{64} << 10;
  // Room after the buffer for the 8-byte stores that write 6 bytes.
  static constexpr std::size_t kOutputSlack = 8;

  // The key written out this far, so that a run of payload bytes starting at
  // any key index takes its key bytes from one straight line of memory.
  static constexpr std::size_t kRepeatedKeyLength = 4096 + kScrambleKeyLength;

  Base64LineDecoder(PayloadSink& sink, const ScrambleKeyBytes& key);

  void AcceptText(const std::uint8_t* bytes, std::size_t count) override;
  // Ends the text: a fault about its end is kept like any other, and what is
  // left of the payload goes to the sink.
  void Finish();

  const std::optional<EBase64Error>& Fault() const { return fault_; }
  std::uint64_t PayloadSize() const { return payloadSize_ + outputFilled_; }

 private:
  std::size_t CompleteCarriedLine(const std::uint8_t* bytes, std::size_t count);
  void TakeLine(const std::uint8_t* line, std::size_t length);
  void TakePaddingLine(const std::uint8_t* line, std::size_t length);
  bool CheckCharacters(const std::uint8_t* line, std::size_t length);
  void DecodeGroups(const std::uint8_t* chars, std::size_t groups);
  void DecodeShortGroup(const std::uint8_t* line, std::size_t charCount);
  void MakeRoomForLine();
  void FlushOutput();
  void Fail(EBase64Error fault);

  PayloadSink& sink_;
  const std::array<std::uint8_t, kRepeatedKeyLength> key_;
  std::optional<EBase64Error> fault_;
  std::uint64_t line_ = 1;  // number of the line being read
  bool ended_ = false;      // the last line has been closed
  int pendingPadding_ = 0;  // "=" owed by a 58- or 59-character line
  // A line that began in an earlier piece; one byte more than a line may
  // hold, to see that it is too long.
  std::array<std::uint8_t, kBase64LineLength + 1> carry_{};
  std::size_t carryLength_ = 0;
  std::unique_ptr<std::uint8_t[]> output_;
  std::size_t outputFilled_ = 0;
  std::uint64_t payloadSize_ = 0;  // bytes handed to the sink
  std::size_t keyIndex_ = 0;       // key byte of the next byte handed on
};

}  // namespace kelmora
