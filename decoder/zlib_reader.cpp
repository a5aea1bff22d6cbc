#include "decoder/zlib_reader.h"

#include <algorithm>
#include <limits>

#include "decoder/decode_failures.h"
#include "format/adler32_checksum.h"
#include "format/largest_text.h"

namespace kelmora {

namespace {

constexpr int kDeflateMethod = 8;
constexpr int kWindowInfo = 7;  // 2^(7 + 8) = 32 KiB, what the encoder uses
constexpr std::uint8_t kPresetDictionaryFlag = 0x20;

// zlib takes at most this much input per call.
constexpr std::size_t kLargestZlibPiece = std::numeric_limits<uInt>::max();

// Damaged deflate data, with zlib's own word on it where it has one.
EZDecompressionError MakeDamagedDeflate(std::uint64_t offset, const char* zlibText) {
  Text detail;
  if (zlibText != nullptr && *zlibText != '\0') detail = u" (" + AsciiText(zlibText) + u")";
  return MakeDecodeFailure<DecodeFault::DamagedDeflate>(AtByte(offset), detail);
}

}  // namespace

ZlibReader::ZlibReader(TextSink& text) : text_(text), buffer_(new std::uint8_t[kTextBufferSize]) {
  // Raw deflate: the header and trailer are read here, so that each of their
  // faults can be named on its own.
  const int result = inflateInit2(&zlib_, -15);
  if (result == Z_MEM_ERROR) RaiseOutOfMemory();
  if (result != Z_OK) throw MakeDamagedDeflate(0, zlib_.msg);
  zlibActive_ = true;
}

ZlibReader::~ZlibReader() {
  if (zlibActive_) inflateEnd(&zlib_);
}

void ZlibReader::Feed(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    std::size_t taken = 1;
    switch (part_) {
      case Part::Header:
        TakeHeaderByte(*bytes);
        break;
      case Part::Body:
        taken = Inflate(bytes, std::min(count, kLargestZlibPiece));
        break;
      case Part::Trailer:
        TakeTrailerByte(*bytes);
        break;
      case Part::Done:
        throw MakeDecodeFailure<DecodeFault::BytesAfterStream>(AtByte(offset_));
    }
    bytes += taken;
    count -= taken;
    offset_ += taken;
  }
}

void ZlibReader::Finish() {
  if (part_ != Part::Done) throw MakeDecodeFailure<DecodeFault::StreamEndsEarly>(AtByte(offset_));
}

void ZlibReader::TakeHeaderByte(std::uint8_t byte) {
  held_[heldCount_++] = byte;
  if (heldCount_ < 2) return;
  const int method = held_[0] & 15;
  const int windowInfo = held_[0] >> 4;
  if (method != kDeflateMethod)
    throw MakeDecodeFailure<DecodeFault::WrongMethod>(AtByte(0), method);
  if (windowInfo != kWindowInfo)
    throw MakeDecodeFailure<DecodeFault::WrongWindow>(AtByte(0), windowInfo + 8);
  if ((held_[0] * 256 + held_[1]) % 31 != 0)
    throw MakeDecodeFailure<DecodeFault::HeaderCheck>(AtByte(1));
  if ((held_[1] & kPresetDictionaryFlag) != 0)
    throw MakeDecodeFailure<DecodeFault::PresetDictionary>(AtByte(1));
  heldCount_ = 0;
  part_ = Part::Body;
}

std::size_t ZlibReader::Inflate(const std::uint8_t* bytes, std::size_t count) {
  zlib_.next_in = bytes;
  zlib_.avail_in = static_cast<uInt>(count);
  for (;;) {
    zlib_.next_out = buffer_.get();
    zlib_.avail_out = static_cast<uInt>(kTextBufferSize);
    const int result = inflate(&zlib_, Z_NO_FLUSH);
    const std::size_t taken = count - zlib_.avail_in;
    const std::size_t produced = kTextBufferSize - zlib_.avail_out;
    if (result == Z_MEM_ERROR) RaiseOutOfMemory();
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR) {
      // The byte zlib read last; the fault lies in it or shortly before.
      throw MakeDamagedDeflate(offset_ + (taken > 0 ? taken - 1 : 0), zlib_.msg);
    }
    if (produced > 0) {
      // A text the encoder could not have held: stop before passing it on.
      if (textSize_ + produced > static_cast<std::uint64_t>(kLargestText)) {
        throw MakeDecodeFailure<DecodeFault::TextTooLong>(AtByte(offset_ + taken), kLargestText);
      }
      textSize_ += produced;
      adler_ = ContinueAdler32(adler_, buffer_.get(), produced);
      text_.AcceptText(buffer_.get(), produced);
    }
    if (result == Z_STREAM_END) {
      part_ = Part::Trailer;
      inflateEnd(&zlib_);
      zlibActive_ = false;
      return taken;
    }
    // Z_OK or Z_BUF_ERROR: go on while zlib filled the whole buffer, else it
    // has used up this piece and waits for the next.
    if (zlib_.avail_out != 0) return taken;
  }
}

void ZlibReader::TakeTrailerByte(std::uint8_t byte) {
  held_[heldCount_++] = byte;
  if (heldCount_ < 4) return;
  const std::uint32_t stored = std::uint32_t{held_[0]} << 24 | std::uint32_t{held_[1]} << 16 |
                               std::uint32_t{held_[2]} << 8 | held_[3];
  if (stored != adler_)
    throw MakeDecodeFailure<DecodeFault::Checksum>(AtByte(offset_ - 3), FaultHex(stored, 8),
                                                   FaultHex(adler_, 8));
  part_ = Part::Done;
}

}  // namespace kelmora
