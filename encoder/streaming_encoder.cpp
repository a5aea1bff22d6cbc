#include "encoder/streaming_encoder.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/memory_stream.h"
#include "core/messages.h"
#include "encoder/base64_lines.h"
#include "format/base64_layout.h"
#include "format/payload_rules.h"

namespace kelmora {

namespace {

// Payload bytes written as Base64 at a time: whole lines. The key's phase
// follows the payload's offset, so a piece need not hold whole key periods.
constexpr std::size_t kLinesAtATime = 1024;
constexpr std::size_t kPayloadPiece = kLinesAtATime * kBase64BytesPerLine;
// Their text, with the final line feed the last piece adds.
constexpr std::size_t kTextPiece = kLinesAtATime * (kBase64LineLength + 1) + 1;
constexpr std::size_t kDeflatedPiece = std::size_t{64} << 10;

// The whole-file stages' zlib stream: zlib's default level, its largest
// window and memory level 8, wrapped with its header (78 9C) and the text's
// Adler-32.
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;

}  // namespace

StreamingEncoder::StreamingEncoder(const ScrambleKeyBytes& key, EncodedSink& sink)
    : key_(key),
      sink_(sink),
      lines_(new std::uint8_t[kPayloadPiece]),
      text_(new std::uint8_t[kTextPiece]),
      deflated_(new std::uint8_t[kDeflatedPiece]) {
  const int result = deflateInit2(&zlib_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits,
                                  kMemoryLevel, Z_DEFAULT_STRATEGY);
  if (result == Z_MEM_ERROR) RaiseOutOfMemory();
  CheckZlibResult(result);
  zlibActive_ = true;
}

StreamingEncoder::~StreamingEncoder() {
  if (zlibActive_) deflateEnd(&zlib_);
}

void StreamingEncoder::Feed(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  // The whole-file stages hold the file in one stream: a longer one is
  // refused as the stream refuses it.
  if (count > static_cast<std::uint64_t>(MemoryStream::kCapacityLimit) - inputSize_) {
    throw MakeStreamExpandError();
  }
  if (inputSize_ == 0) markLeft_ = static_cast<std::size_t>(ByteOrderMarkLength(bytes[0]));
  inputSize_ += count;
  const std::size_t skipped = std::min(markLeft_, count);
  if (skipped > 0) sawOtherThanLineEnds_ = true;  // a mark starts with 0xEF
  markLeft_ -= skipped;
  bytes += skipped;
  count -= skipped;
  // Line ends are held back until a byte that is none shows they were not
  // the file's trailing ones.
  std::size_t i = 0;
  while (i < count) {
    if (IsLineEndByte(bytes[i])) {
      heldLineEnds_.push_back(bytes[i] == '\n');
      ++i;
      continue;
    }
    sawOtherThanLineEnds_ = true;
    if (!heldLineEnds_.empty()) ReleaseHeldLineEnds();
    std::size_t end = i + 1;
    while (end < count && !IsLineEndByte(bytes[end])) ++end;
    TakePayload(bytes + i, end - i);
    i = end;
  }
}

void StreamingEncoder::ReleaseHeldLineEnds() {
  std::uint8_t piece[256];
  std::size_t filled = 0;
  for (const bool lineFeed : heldLineEnds_) {
    piece[filled++] = lineFeed ? '\n' : '\r';
    if (filled == sizeof piece) {
      TakePayload(piece, filled);
      filled = 0;
    }
  }
  TakePayload(piece, filled);
  heldLineEnds_.clear();
}

void StreamingEncoder::TakePayload(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  // The text of the payload so far must fit, as it must in one stream.
  if (Base64LinesLength(payloadSize_ + count) >
      static_cast<std::uint64_t>(MemoryStream::kCapacityLimit)) {
    throw MakeStreamExpandError();
  }
  while (count > 0) {
    const std::size_t taken = std::min(count, kPayloadPiece - linesFilled_);
    // The key starts again every 39 payload bytes.
    const auto phase = static_cast<std::size_t>(payloadSize_ % kScrambleKeyLength);
    std::uint8_t* out = lines_.get() + linesFilled_;
    for (std::size_t i = 0; i < taken; ++i) {
      out[i] = static_cast<std::uint8_t>(bytes[i] + key_[(phase + i) % kScrambleKeyLength]);
    }
    linesFilled_ += taken;
    payloadSize_ += taken;
    bytes += taken;
    count -= taken;
    if (linesFilled_ == kPayloadPiece) EncodeFullLines();
  }
}

void StreamingEncoder::EncodeFullLines() {
  // Whole lines, without the final line feed that ends the text.
  EncodeBase64LinesInto(lines_.get(), linesFilled_, text_.get());
  const auto length = static_cast<std::size_t>(Base64LinesLength(linesFilled_)) - 1;
  linesFilled_ = 0;
  Deflate(text_.get(), length, Z_NO_FLUSH);
}

void StreamingEncoder::Deflate(const std::uint8_t* text, std::size_t count, int flush) {
  zlib_.next_in = text;
  zlib_.avail_in = static_cast<uInt>(count);
  for (;;) {
    zlib_.next_out = deflated_.get();
    zlib_.avail_out = static_cast<uInt>(kDeflatedPiece);
    const int result = deflate(&zlib_, flush);
    // No progress: all input taken, and nothing more to write before more
    // comes.
    if (result == Z_BUF_ERROR) return;
    CheckZlibResult(result);
    const std::size_t produced = kDeflatedPiece - zlib_.avail_out;
    if (produced > 0) sink_.Accept(deflated_.get(), produced);
    if (result == Z_STREAM_END) return;
    if (zlib_.avail_in == 0 && zlib_.avail_out != 0) return;
  }
}

void StreamingEncoder::Finish() {
  // Nothing but line ends (or nothing), or a file cut inside its mark: the
  // whole-file stages read past its end.
  if (!sawOtherThanLineEnds_ || markLeft_ > 0) throw MakeReadError();
  heldLineEnds_.clear();
  // The short last line and the final line feed.
  EncodeBase64LinesInto(lines_.get(), linesFilled_, text_.get());
  const auto length = static_cast<std::size_t>(Base64LinesLength(linesFilled_));
  linesFilled_ = 0;
  Deflate(text_.get(), length, Z_FINISH);
  deflateEnd(&zlib_);
  zlibActive_ = false;
}

}  // namespace kelmora
