#include "encoder/deflate_window.h"

#include <algorithm>

#include "encoder/deflate_symbols.h"

namespace kelmora::deflate {

namespace {

constexpr std::uint32_t kWindowBytes = 2 * kWindowSize;
// zlib slides once its position is this far into the window.
constexpr std::uint32_t kSlideAt = kWindowSize + kMaxDistance;

}  // namespace

WindowTracker::WindowTracker(std::uint32_t size, std::uint32_t feedPiece)
    : size_(size),
      feedPiece_(std::max<std::uint32_t>(feedPiece, 1)),
      fed_(std::min(size, feedPiece_)) {}

bool WindowTracker::Fill(std::uint32_t position) {
  bool exact = true;
  do {
    std::uint32_t room = start_ + kWindowBytes - readEnd_;
    if (position - start_ >= kSlideAt) {
      if (position - start_ == kSlideAt) exact = false;
      start_ += kWindowSize;
      room += kWindowSize;
    }
    if (fed_ == readEnd_) break;
    readEnd_ += std::min(room, fed_ - readEnd_);
  } while (readEnd_ - position < kMinLookahead && fed_ != readEnd_);
  return exact;
}

static_assert(kMinLookahead == 262);

bool WindowTracker::Refill(std::uint32_t position) {
  bool exact = Fill(position);
  // Short of data: zlib asks for more, the encoder hands over its next piece
  // and zlib fills again from the same place.
  while (readEnd_ - position < kMinLookahead && fed_ < size_) {
    fed_ = fed_ + std::min(feedPiece_, size_ - fed_);
    exact = Fill(position) && exact;
  }
  return exact;
}

}  // namespace kelmora::deflate
