#pragma once

#include <cstdint>

namespace kelmora::deflate {

// zlib's 64 KiB window over the text, fed in pieces as the encoder hands
// them over. Where it slides decides whether a block can still be stored
// (zlib stores a block only while its start is in the window), and in one
// case whether a match exactly as far back as allowed is seen.
class WindowTracker {
 public:
  WindowTracker(std::uint32_t size, std::uint32_t feedPiece);

  // The parser is at the top of its loop at position (each top once, in
  // order). False when the window slid here to start exactly the longest
  // distance behind: zlib then misses a candidate that far back.
  bool LoopTop(std::uint32_t position) {
    return readEnd_ - position >= kEnoughLookahead || Refill(position);
  }

  // Loop tops before this position need no call: the window has enough
  // ahead of them.
  std::uint32_t QuietBefore() const {
    return readEnd_ >= kEnoughLookahead ? readEnd_ - (kEnoughLookahead - 1) : 0;
  }

  // Where the window starts in the text.
  std::uint32_t Start() const { return start_; }

 private:
  static constexpr std::uint32_t kEnoughLookahead = 262;
  bool Refill(std::uint32_t position);
  bool Fill(std::uint32_t position);

  std::uint32_t size_;
  std::uint32_t feedPiece_;
  std::uint32_t fed_;
  std::uint32_t readEnd_ = 0;
  std::uint32_t start_ = 0;
};

}  // namespace kelmora::deflate
