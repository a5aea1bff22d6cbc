#include "decoder/payload_comparison.h"

#include <algorithm>
#include <cstring>

#include "decoder/decode_failures.h"
#include "encoder/payload.h"

namespace kelmora {

PayloadComparison::PayloadComparison(ByteSource& source)
    : source_(source), buffer_(new std::uint8_t[kBufferSize]) {}

void PayloadComparison::Accept(const std::uint8_t* bytes, std::size_t count) {
  decodedSize_ += count;
  while (count > 0) {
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
  while (position_ < filled_ || Refill()) Consume(filled_ - position_);
  // The encoder refuses a file of nothing but line ends, and one that starts
  // with 0xEF but is too short for a whole byte-order mark.
  const bool markCut = firstByte_ && ByteOrderMarkLength(*firstByte_) > 0;
  if (sourceSize_ == 0 || (markCut && sourceSize_ < 3) || (!markCut && contentEnd_ == 0)) {
    throw MakeSourceWithoutPayloadError();
  }
  const std::uint64_t sourcePayload = contentEnd_;
  if (firstDifference_ && *firstDifference_ < std::min(decodedSize_, sourcePayload)) {
    throw MakePayloadDifferenceError(*firstDifference_);
  }
  if (decodedSize_ != sourcePayload) throw MakePayloadLengthError(decodedSize_, sourcePayload);
}

bool PayloadComparison::Refill() {
  while (!sourceEnded_) {
    const std::size_t arrived = source_.Read(buffer_.get(), kBufferSize);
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
