#include "decoder/payload_comparison.h"

#include <algorithm>
#include <cstring>

#include "decoder/decode_failures.h"
#include "format/payload_rules.h"

namespace kelmora {

PayloadComparison::PayloadComparison(ByteSource& source, std::uint64_t sourceLimit)
    : source_(source), sourceLimit_(sourceLimit), buffer_(new std::uint8_t[kBufferSize]) {}

void PayloadComparison::Accept(const std::uint8_t* bytes, std::size_t count) {
  decodedSize_ += count;
  while (count > 0 && !DifferenceSettled()) {
    if (position_ == filled_ && !Refill()) return;
    const std::size_t run = std::min(count, filled_ - position_);
    const std::uint8_t* theirs = buffer_.get() + position_;
    if (!firstDifference_ && std::memcmp(bytes, theirs, run) != 0) {
      const std::size_t at =
          static_cast<std::size_t>(std::mismatch(bytes, bytes + run, theirs).first - bytes);
      firstDifference_ = compared_ + at;
    }
    Consume(run);
    bytes += run;
    count -= run;
  }
}

void PayloadComparison::Finish() {
  while (!DifferenceSettled() && (position_ < filled_ || Refill())) Consume(filled_ - position_);
  if (DifferenceSettled())
    throw MakeDecodeFailure<DecodeFault::PayloadDiffers>(AtByte(*firstDifference_));
  if (sourceTooLong_) throw MakeDecodeFailure<DecodeFault::SourceTooLong>(Nowhere(), sourceLimit_);
  // The encoder refuses a file of nothing but line ends, and one that starts
  // with 0xEF but is too short for a whole byte-order mark.
  const bool markCut = firstByte_ && ByteOrderMarkLength(*firstByte_) > 0;
  if (sourceSize_ == 0 || (markCut && sourceSize_ < kByteOrderMarkLength) ||
      (!markCut && contentEnd_ == 0)) {
    throw MakeDecodeFailure<DecodeFault::SourceWithoutPayload>(Nowhere());
  }
  // A difference that only the source's trailing line ends showed is one of
  // length: the source's payload ended before it.
  const std::uint64_t sourcePayload = contentEnd_;
  if (decodedSize_ != sourcePayload)
    throw MakeDecodeFailure<DecodeFault::PayloadLength>(Nowhere(), decodedSize_, sourcePayload);
}

// A difference lies inside the source's payload once a byte of that payload
// has come at or after it; what follows can change neither the offset nor
// the verdict.
bool PayloadComparison::DifferenceSettled() const {
  return firstDifference_ && contentEnd_ > *firstDifference_;
}

bool PayloadComparison::Refill() {
  while (!sourceEnded_) {
    const std::uint64_t room = sourceLimit_ - sourceSize_;
    if (room == 0) {
      // One byte more tells a source of exactly sourceLimit bytes from a
      // longer one, which may never end.
      sourceTooLong_ = source_.Read(buffer_.get(), 1) != 0;
      sourceEnded_ = true;
      break;
    }
    const std::size_t arrived = source_.Read(
        buffer_.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, room)));
    if (arrived == 0) {
      sourceEnded_ = true;
      break;
    }
    if (!firstByte_) {
      firstByte_ = buffer_[0];
      markLeft_ = static_cast<std::size_t>(ByteOrderMarkLength(buffer_[0]));
    }
    sourceSize_ += arrived;
    const std::size_t skipped = std::min(markLeft_, arrived);
    markLeft_ -= skipped;
    position_ = skipped;
    filled_ = arrived;
    if (position_ < filled_) return true;
  }
  position_ = filled_ = 0;
  return false;
}

// Moves past count source bytes that have been compared or are not needed.
void PayloadComparison::Consume(std::size_t count) {
  const std::uint8_t* begin = buffer_.get() + position_;
  const std::uint8_t* end = begin + count;
  while (end > begin && IsLineEndByte(end[-1])) --end;
  if (end > begin) contentEnd_ = compared_ + static_cast<std::uint64_t>(end - begin);
  compared_ += count;
  position_ += count;
}

}  // namespace kelmora
