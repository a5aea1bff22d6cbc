#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "encoder/deflate_symbols.h"

namespace kelmora::deflate {

// What zlib's lazy parser carries from one step to the next, taken at the
// top of its loop: the position, whether the byte before it still waits for
// its decision, and the match found there. Two parsers in the same state at
// the same position decide the same from there on.
struct LazyState {
  std::uint32_t position = 0;
  std::uint32_t matchStart = 0;
  std::uint32_t matchLength = kMinMatch - 1;
  bool matchAvailable = false;
};

// The 3-byte hash zlib uses at memory level 8: 15 bits, 5 a byte, so the
// hash of a position depends on its three bytes alone.
inline std::uint32_t HashAt(const std::uint8_t* bytes) {
  return ((static_cast<std::uint32_t>(bytes[0]) << 10) ^
          (static_cast<std::uint32_t>(bytes[1]) << 5) ^ bytes[2]) &
         0x7FFF;
}

// zlib's default-level parser (deflate_slow with its longest_match) over a
// text held whole in memory, in the text's own positions: its hash chains
// hold absolute positions, and a history primed from the window before any
// position gives the choices zlib makes there.
class LazyParser {
 public:
  LazyParser(const std::uint8_t* text, std::uint32_t size)
      : text_(text),
        size_(size),
        head_(new std::uint16_t[kHashSize]()),
        previous_(new std::uint16_t[kWindowSize]) {}

  // Forgets everything, then enters positions [from, to) into the chains.
  // A new parser stands as one primed for position 0.
  void Prime(std::uint32_t from, std::uint32_t to) {
    std::memset(head_.get(), 0, kHashSize * sizeof(std::uint16_t));
    base_ = from > 0 ? from - 1 : 0;
    if (to > InsertLimit()) to = InsertLimit();
    for (std::uint32_t p = from; p < to; ++p) Insert(p);
  }

  // Parses from state (whose position's chains are primed up to it), adding
  // the symbols to out. atLoopTop(state) is asked at every step, before its
  // work; false stops the run there. At the text's end the waiting byte is
  // emitted and the final state returned.
  template <class AtLoopTop>
  LazyState Run(LazyState state, std::vector<Symbol>& out, AtLoopTop&& atLoopTop) {
    std::uint32_t s = state.position;
    std::uint32_t matchLength = state.matchLength;
    std::uint32_t matchStart = state.matchStart;
    bool matchAvailable = state.matchAvailable;
    const std::uint32_t insertLimit = InsertLimit();
    for (;;) {
      if (!atLoopTop(LazyState{s, matchStart, matchLength, matchAvailable})) break;
      if (s >= size_) {
        if (matchAvailable) out.push_back(LiteralSymbol(text_[s - 1]));
        matchAvailable = false;
        matchLength = kMinMatch - 1;
        break;
      }
      const std::uint32_t previousLength = matchLength;
      const std::uint32_t previousMatch = matchStart;
      matchLength = MatchAt(s, previousLength, insertLimit, matchStart);
      if (previousLength >= kMinMatch && matchLength <= previousLength) {
        out.push_back(MatchSymbol(previousLength, s - 1 - previousMatch));
        const std::uint32_t end = s - 1 + previousLength;
        InsertInside(s + 1, end < insertLimit ? end : insertLimit);
        matchAvailable = false;
        matchLength = kMinMatch - 1;
        s = end;
      } else if (matchAvailable) {
        out.push_back(LiteralSymbol(text_[s - 1]));
        ++s;
      } else {
        matchAvailable = true;
        ++s;
      }
    }
    return LazyState{s, matchStart, matchLength, matchAvailable};
  }

 private:
  static constexpr std::uint32_t kHashSize = 1u << 15;
  static constexpr std::uint32_t kWindowMask = kWindowSize - 1;

  // Enters s into the chains and looks for a match there that beats the one
  // at the position before; its length (2 for none) and, when found, its
  // start in matchStart.
  std::uint32_t MatchAt(std::uint32_t s, std::uint32_t previousLength, std::uint32_t insertLimit,
                        std::uint32_t& matchStart) {
    const std::uint32_t hashHead = s < insertLimit ? Insert(s) : 0;
    // The next position's chain head, fetched while this one's chain is
    // walked: the walk's branches rarely let the processor run ahead.
    if (s + 1 < insertLimit) __builtin_prefetch(&head_[HashAt(text_ + s + 1)]);
    // Position 0 is zlib's "no position": it is never a candidate.
    if (hashHead == 0 || previousLength >= kMaxLazy || s - hashHead > kMaxDistance) {
      return kMinMatch - 1;
    }
    // Where the match before reaches the end, nothing beats it: zlib's answer
    // then only depends on bytes past the end, and it takes the match before.
    const std::uint32_t lookahead = size_ - s;
    if (previousLength >= lookahead) return kMinMatch - 1;
    const std::uint32_t length = LongestMatch(s, hashHead, previousLength, lookahead, matchStart);
    return length == kMinMatch && s - matchStart > kTooFar ? kMinMatch - 1 : length;
  }

  // The positions [from, end) inside a match, each hash rolled on from the
  // one before by the next byte, as zlib does.
  void InsertInside(std::uint32_t from, std::uint32_t end) {
    if (from >= end) return;
    std::uint32_t hash = HashAt(text_ + from);
    for (std::uint32_t p = from;;) {
      if (p - base_ > kLargestOffset) Slide();
      previous_[p & kWindowMask] = head_[hash];
      head_[hash] = static_cast<std::uint16_t>(p - base_);
      if (++p >= end) break;
      hash = ((hash << 5) ^ text_[p + 2]) & 0x7FFF;
    }
  }

  // The last two positions have no three bytes to hash.
  std::uint32_t InsertLimit() const { return size_ >= kMinMatch ? size_ - (kMinMatch - 1) : 0; }

  // The chains hold positions as 16-bit offsets from base_, 0 for none,
  // as zlib's do: half the memory of whole positions, which the chain walk
  // reads far and wide. When the offsets run out, base_ moves 32 KiB on and
  // what falls behind it is forgotten: no candidate is that far back.
  static constexpr std::uint32_t kLargestOffset = 0xFFFF;

  void Slide() {
    base_ += kWindowSize;
    for (std::uint32_t i = 0; i < kHashSize; ++i) {
      head_[i] = static_cast<std::uint16_t>(head_[i] >= kWindowSize ? head_[i] - kWindowSize : 0);
    }
    for (std::uint32_t i = 0; i < kWindowSize; ++i) {
      previous_[i] =
          static_cast<std::uint16_t>(previous_[i] >= kWindowSize ? previous_[i] - kWindowSize : 0);
    }
  }

  // Enters position into its chain; the chain's newest entry before it, 0
  // for none (position 0 is none too, as in zlib).
  std::uint32_t Insert(std::uint32_t position) {
    if (position - base_ > kLargestOffset) Slide();
    const std::uint32_t hash = HashAt(text_ + position);
    const std::uint32_t head = head_[hash];
    previous_[position & kWindowMask] = static_cast<std::uint16_t>(head);
    head_[hash] = static_cast<std::uint16_t>(position - base_);
    return head != 0 ? base_ + head : 0;
  }

  static std::uint32_t Load16(const std::uint8_t* bytes) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes, 2);
    return value;
  }

  // The length both strings share from their start, at most limit.
  static std::uint32_t CommonLength(const std::uint8_t* a, const std::uint8_t* b,
                                    std::uint32_t limit) {
    std::uint32_t length = 0;
    while (length + 8 <= limit) {
      std::uint64_t x = 0;
      std::uint64_t y = 0;
      std::memcpy(&x, a + length, 8);
      std::memcpy(&y, b + length, 8);
      if (x != y) {
        if constexpr (std::endian::native == std::endian::little) {
          return length + static_cast<std::uint32_t>(std::countr_zero(x ^ y)) / 8;
        } else {
          return length + static_cast<std::uint32_t>(std::countl_zero(x ^ y)) / 8;
        }
      }
      length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
  }

  // zlib's longest_match: the chain from candidate, newest first, at most
  // 128 candidates (32 once the match before is good), stopping at a
  // nice length; a longer match only replaces a shorter one.
  std::uint32_t LongestMatch(std::uint32_t s, std::uint32_t candidate, std::uint32_t bestLength,
                             std::uint32_t lookahead, std::uint32_t& matchStart) const {
    unsigned chainLength = kMaxChain;
    if (bestLength >= kGoodLength) chainLength >>= 2;
    const std::uint32_t nice = lookahead < kNiceLength ? lookahead : kNiceLength;
    const std::uint32_t limitLength = lookahead < kMaxMatch ? lookahead : kMaxMatch;
    const std::uint32_t limit = s > kMaxDistance ? s - kMaxDistance : 0;
    const std::uint8_t* scan = text_ + s;
    const std::uint32_t scanStart = Load16(scan);
    std::uint32_t scanEnd = Load16(scan + bestLength - 1);
    do {
      const std::uint8_t* match = text_ + candidate;
      if (((Load16(match + bestLength - 1) ^ scanEnd) | (Load16(match) ^ scanStart)) != 0) {
        continue;
      }
      const std::uint32_t length = CommonLength(scan, match, limitLength);
      if (length > bestLength) {
        matchStart = candidate;
        bestLength = length;
        if (length >= nice) break;
        scanEnd = Load16(scan + bestLength - 1);
      }
      // None reads as base_, which lies beyond every limit.
    } while ((candidate = base_ + previous_[candidate & kWindowMask]) > limit &&
             --chainLength != 0);
    return bestLength;
  }

  const std::uint8_t* text_;
  std::uint32_t size_;
  std::unique_ptr<std::uint16_t[]> head_;
  std::unique_ptr<std::uint16_t[]> previous_;
  std::uint32_t base_ = 0;
};

}  // namespace kelmora::deflate
