#include "encoder/deflate_engine.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "core/exceptions.h"
#include "encoder/deflate_bit_writer.h"
#include "encoder/deflate_block_coder.h"
#include "encoder/deflate_parser.h"
#include "encoder/deflate_symbols.h"
#include "encoder/deflate_window.h"
#include "platform/threads.h"

namespace kelmora::deflate {

namespace {

// One piece's parse from a guessed start (no byte waiting, as right after a
// match), with its states over the overlap, so that the exact parse coming
// from before can find where it agrees with it.
struct Piece {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::vector<Symbol> symbols;
  LazyState endState;                 // at its first step at or past end
  std::vector<std::uint32_t> keys;    // by offset from begin: the state's key, 0 for no step
  std::vector<std::uint32_t> counts;  // by offset from begin: symbols before that step
};

// The exact parse from the end of the piece before, up to where it agrees
// with this piece's own.
struct Join {
  std::vector<Symbol> symbols;
  bool agreed = false;
  std::uint32_t agreedAt = 0;  // index into the piece's symbols
  LazyState stop;              // where it stopped
};

// A stretch of the exact symbol sequence.
using Span = SymbolSpan;

struct BlockJob {
  std::vector<Span> parts;  // in the pieces' symbols, or in a carry
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  bool storable = false;
  bool last = false;
  bool stored = false;
  BitWriter bits;
  std::uint64_t bitOffset = 0;  // in the round's bytes
  std::uint8_t head = 0;        // its bits in the byte it shares with the block before
};

// Keeps each thread's failure in a slot of its own, to raise the first on
// the caller's thread once all have ended.
class FailureSlots {
 public:
  explicit FailureSlots(unsigned threads) : failures_(threads) {}

  template <class Work>
  void Guard(unsigned index, Work&& work) noexcept {
    try {
      work();
    } catch (...) {
      failures_[index] = std::current_exception();
    }
  }
  void RaiseIfAny() {
    for (std::exception_ptr& failure : failures_) {
      if (!failure) continue;
      const std::exception_ptr first = failure;
      for (std::exception_ptr& other : failures_) other = nullptr;
      try {
        std::rethrow_exception(first);
      } catch (const std::bad_alloc&) {
        RaiseOutOfMemory();
      }
    }
  }

 private:
  std::vector<std::exception_ptr> failures_;
};

std::uint32_t PrimeStart(std::uint32_t position) {
  return position > kWindowSize ? position - kWindowSize : 0;
}

// Whether zlib, at position, would take its hash chain's newest entry only
// if the window had not just slid past it: that entry is exactly the
// longest distance behind.
bool HeadAtLongestDistance(const std::uint8_t* text, std::uint32_t size, std::uint32_t position) {
  if (position + kMinMatch > size || position <= kMaxDistance) return false;
  const std::uint32_t hash = HashAt(text + position);
  for (std::uint32_t q = position - 1;; --q) {
    if (HashAt(text + q) == hash) return q == position - kMaxDistance;
    if (q == position - kMaxDistance) return false;
  }
}

class Engine {
 public:
  Engine(const std::uint8_t* text, std::uint32_t size, const EngineOptions& options,
         const ByteSink& sink)
      : text_(text),
        size_(size),
        threads_(std::max(1u, options.threads)),
        pieceSize_(std::max<std::uint32_t>(options.pieceSize, 2 * kMaxMatch)),
        overlap_(std::clamp<std::uint32_t>(options.overlap, 1, pieceSize_)),
        sink_(sink),
        window_(size, options.feedPiece),
        pieces_(threads_),
        joins_(threads_),
        failure_(threads_) {
    for (unsigned i = 0; i < threads_; ++i) parsers_.emplace_back(new LazyParser(text, size));
  }

  bool Run(EngineReport& report);

 private:
  void ParsePiece(unsigned index, const LazyState& exactStart);
  void JoinPiece(unsigned index, const LazyState& from, LazyParser& parser, Join& join);
  LazyState ParseOn(unsigned index, const LazyState& from, std::vector<Symbol>& into);
  bool CutBlocks(bool textEnds);
  bool Step(std::uint32_t position);
  void CloseBlock(bool last);
  void CarryOpenBlock();
  void CodeBlocks();

  const std::uint8_t* text_;
  std::uint32_t size_;
  unsigned threads_;
  std::uint32_t pieceSize_;
  std::uint32_t overlap_;
  const ByteSink& sink_;
  WindowTracker window_;
  std::vector<std::unique_ptr<LazyParser>> parsers_;
  std::vector<Piece> pieces_;
  std::vector<Join> joins_;
  std::vector<Span> spans_;
  FailureSlots failure_;

  // Cutting the exact sequence into blocks.
  std::vector<BlockJob> blocks_;
  std::size_t blocksUsed_ = 0;
  std::vector<Span> openParts_;  // the symbols of the block not yet closed
  std::size_t openCount_ = 0;
  // The open block's symbols at a round's end, before the pieces' symbols
  // are made anew: two, as the next may be copied from the last.
  std::vector<Symbol> carries_[2];
  unsigned carryIndex_ = 0;
  std::uint32_t openStart_ = 0;  // where it starts in the text
  std::uint32_t position_ = 0;   // where the next symbol starts
  std::uint32_t lastStep_ = 0;
  bool stepped_ = false;
  // The round's stream: the bits left over from the round before, then
  // every block at its offset, each written by the thread that coded it.
  std::vector<std::uint8_t> round_;
  std::uint8_t carry_ = 0;
  unsigned carryBits_ = 0;
};

void Engine::ParsePiece(unsigned index, const LazyState& exactStart) {
  Piece& piece = pieces_[index];
  LazyParser& parser = *parsers_[index];
  piece.symbols.clear();
  piece.symbols.reserve(pieceSize_ + 1);
  const bool guessed = index != 0;
  const LazyState start = guessed ? LazyState{piece.begin} : exactStart;
  parser.Prime(PrimeStart(start.position), start.position);
  if (guessed) {
    piece.keys.assign(overlap_, 0);
    piece.counts.assign(overlap_, 0);
  }
  const std::uint32_t stopAt = piece.end < size_ ? piece.end : UINT32_MAX;
  piece.endState = parser.Run(start, piece.symbols, [&](const LazyState& state, std::size_t count) {
    if (state.position >= stopAt) return false;
    if (guessed) {
      const std::uint32_t offset = state.position - piece.begin;
      if (offset < overlap_) {
        piece.keys[offset] = state.Key();
        piece.counts[offset] = static_cast<std::uint32_t>(count);
      }
    }
    return true;
  });
}

void Engine::JoinPiece(unsigned index, const LazyState& from, LazyParser& parser, Join& join) {
  const Piece& piece = pieces_[index];
  join.symbols.clear();
  join.agreed = false;
  parser.Prime(PrimeStart(from.position), from.position);
  join.stop = parser.Run(from, join.symbols, [&](const LazyState& state, std::size_t) {
    const std::uint32_t offset = state.position - piece.begin;
    if (offset >= overlap_) return false;
    if (piece.keys[offset] == state.Key()) {
      join.agreed = true;
      join.agreedAt = piece.counts[offset];
      return false;
    }
    return true;
  });
}

// Parses on from an exact state to the end of piece index.
LazyState Engine::ParseOn(unsigned index, const LazyState& from, std::vector<Symbol>& into) {
  LazyParser& parser = *parsers_[0];
  parser.Prime(PrimeStart(from.position), from.position);
  const std::uint32_t end = pieces_[index].end;
  const std::uint32_t stopAt = end < size_ ? end : UINT32_MAX;
  return parser.Run(from, into,
                    [&](const LazyState& state, std::size_t) { return state.position < stopAt; });
}

bool Engine::Step(std::uint32_t position) {
  if (stepped_ && position <= lastStep_) return true;
  stepped_ = true;
  lastStep_ = position;
  if (window_.LoopTop(position)) return true;
  return !HeadAtLongestDistance(text_, size_, position);
}

void Engine::CloseBlock(bool last) {
  if (blocksUsed_ == blocks_.size()) blocks_.emplace_back();
  BlockJob& job = blocks_[blocksUsed_++];
  job.parts.swap(openParts_);
  openParts_.clear();
  openCount_ = 0;
  job.start = openStart_;
  job.length = position_ - openStart_;
  job.storable = openStart_ >= window_.Start();
  job.last = last;
  openStart_ = position_;
}

// Walks the round's exact symbols as zlib's loop does: the window's fills
// at each step, a block closed after every 16,383 symbols.
void Engine::CarryOpenBlock() {
  std::vector<Symbol>& carry = carries_[carryIndex_ ^= 1];
  carry.clear();
  for (const Span& part : openParts_)
    carry.insert(carry.end(), part.symbols, part.symbols + part.count);
  openParts_.clear();
  if (!carry.empty()) openParts_.push_back({carry.data(), carry.size()});
}

// How many of the count symbols from position on can be passed by summing
// their bytes alone: each starts with both of its loop tops before quiet.
// Summed in groups, which the compiler does several lanes at a time.
std::size_t QuietSymbols(const Symbol* symbols, std::size_t count, std::uint32_t& position,
                         std::uint32_t quiet) {
  constexpr std::size_t kGroup = 64;
  std::size_t done = 0;
  for (; done + kGroup <= count; done += kGroup) {
    std::uint32_t bytes = 0;
    for (std::size_t i = 0; i < kGroup; ++i) bytes += CoveredBytes(symbols[done + i]);
    // The group's last symbol starts at least one byte before its end.
    if (position + bytes >= quiet) break;
    position += bytes;
  }
  for (; done < count && position + 1 < quiet; ++done) position += CoveredBytes(symbols[done]);
  return done;
}

bool Engine::CutBlocks(bool textEnds) {
  for (const Span& span : spans_) {
    std::size_t from = 0;  // where the open block's part of this span starts
    for (std::size_t i = 0; i < span.count; ++i) {
      // Most symbols neither close a block nor meet a refill of the window.
      if (openCount_ + 1 < kSymbolsPerBlock) {
        const std::size_t quiet =
            QuietSymbols(span.symbols + i,
                         std::min<std::size_t>(span.count - i, kSymbolsPerBlock - 1 - openCount_),
                         position_, window_.QuietBefore());
        openCount_ += quiet;
        i += quiet;
        if (i == span.count) break;
      }
      const Symbol symbol = span.symbols[i];
      // A symbol is counted at the step after its first byte, once the
      // window has been filled there.
      if (!Step(position_) || !Step(position_ + 1)) return false;
      ++openCount_;
      position_ += CoveredBytes(symbol);
      // The literal at the text's last byte is counted after zlib's loop,
      // where a full block waits for the last one instead of closing.
      if (openCount_ == kSymbolsPerBlock && (IsMatch(symbol) || position_ < size_)) {
        openParts_.push_back({span.symbols + from, i + 1 - from});
        from = i + 1;
        CloseBlock(false);
      }
    }
    if (span.count > from) openParts_.push_back({span.symbols + from, span.count - from});
  }
  if (textEnds) {
    if (!Step(size_)) return false;
    CloseBlock(true);
  }
  return true;
}

void Engine::CodeBlocks() {
  const std::size_t count = blocksUsed_;
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(threads_, count));
  platform::RunTogether(workers, [&](unsigned index) {
    failure_.Guard(index, [&] {
      BlockCoder coder;
      for (std::size_t b = index; b < count; b += workers) {
        BlockJob& job = blocks_[b];
        job.bits.Clear();
        job.stored = coder.Code(job.parts.data(), job.parts.size(), job.storable, job.length,
                                job.last, job.bits);
      }
    });
  });
  failure_.RaiseIfAny();
  if (count == 0) return;
  // Each block's place in the round's bytes. A stored block's bytes start
  // at a byte boundary of the whole stream, and the last block ends on one.
  std::uint64_t bit = carryBits_;
  for (std::size_t b = 0; b < count; ++b) {
    BlockJob& job = blocks_[b];
    job.bitOffset = bit;
    const auto shift = static_cast<unsigned>(bit % 8);
    bit += job.stored ? BlockCoder::StoredBits(job.length, shift) : job.bits.BitCount();
    if (job.last) bit = (bit + 7) / 8 * 8;
  }
  const auto bytes = static_cast<std::size_t>((bit + 7) / 8);
  if (round_.size() < bytes) round_.resize(bytes);
  // Every block spans two bytes or more, so each byte but a block's first
  // is written by one thread alone; the first bytes are merged after.
  platform::RunTogether(workers, [&](unsigned index) {
    for (std::size_t b = index; b < count; b += workers) {
      BlockJob& job = blocks_[b];
      std::uint8_t* out = round_.data() + job.bitOffset / 8;
      const auto shift = static_cast<unsigned>(job.bitOffset % 8);
      job.head = job.stored
                     ? BlockCoder::StoreAt(text_ + job.start, job.length, job.last, out, shift)
                     : job.bits.PlaceAt(out, shift);
    }
  });
  round_[0] = carry_;
  for (std::size_t b = 0; b < count; ++b) {
    const BlockJob& job = blocks_[b];
    std::uint8_t& first = round_[static_cast<std::size_t>(job.bitOffset / 8)];
    // A block that starts on a byte boundary is that byte's first writer.
    first = static_cast<std::uint8_t>((job.bitOffset % 8 == 0 ? 0 : first) | job.head);
  }
  blocksUsed_ = 0;
  const auto whole = static_cast<std::size_t>(bit / 8);
  if (whole > 0) sink_(round_.data(), whole);
  carryBits_ = static_cast<unsigned>(bit % 8);
  carry_ = carryBits_ != 0 ? round_[whole] : 0;
}

bool Engine::Run(EngineReport& report) {
  LazyState exact;  // the exact state at the round's start
  std::uint32_t roundBegin = 0;
  do {
    // The round's pieces: the first starts from the exact state, the others
    // from a guess.
    unsigned used = 0;
    for (std::uint32_t begin = roundBegin; used < threads_ && (begin < size_ || used == 0);
         ++used) {
      pieces_[used].begin = begin;
      pieces_[used].end = size_ - begin > pieceSize_ ? begin + pieceSize_ : size_;
      begin = pieces_[used].end;
    }
    report.pieces += used;
    platform::RunTogether(
        used, [&](unsigned index) { failure_.Guard(index, [&] { ParsePiece(index, exact); }); });
    failure_.RaiseIfAny();
    // Where each piece before has ended, parse on from its end until both
    // agree. That end is exact once the piece before agreed with its own
    // predecessor, which it does but in rare cases.
    // The first piece needs none; with two pieces the one join runs on the
    // caller's thread.
    platform::RunTogether(used - 1, [&](unsigned index) {
      failure_.Guard(index, [&] {
        JoinPiece(index + 1, pieces_[index].endState, *parsers_[index + 1], joins_[index + 1]);
      });
    });
    failure_.RaiseIfAny();
    // The exact sequence: each piece from where the exact parse agreed with
    // it; where it did not within the overlap, the rest of the piece parsed
    // again from the exact state.
    spans_.clear();
    spans_.push_back({pieces_[0].symbols.data(), pieces_[0].symbols.size()});
    exact = pieces_[0].endState;
    bool ownEnd = true;  // exact is the end of the piece before as it parsed itself
    for (unsigned i = 1; i < used; ++i) {
      Join& join = joins_[i];
      if (!ownEnd) JoinPiece(i, exact, *parsers_[0], join);
      spans_.push_back({join.symbols.data(), join.symbols.size()});
      if (join.agreed) {
        const Piece& piece = pieces_[i];
        spans_.push_back(
            {piece.symbols.data() + join.agreedAt, piece.symbols.size() - join.agreedAt});
        exact = piece.endState;
        ownEnd = true;
      } else {
        ++report.fallbacks;
        // The piece's own symbols are of no use now: the rest goes in
        // their place, so that a fall-back takes no memory of its own.
        std::vector<Symbol>& rest = pieces_[i].symbols;
        rest.clear();
        exact = ParseOn(i, join.stop, rest);
        spans_.push_back({rest.data(), rest.size()});
        ownEnd = false;
      }
    }
    roundBegin = pieces_[used - 1].end;
    const bool textEnds = roundBegin >= size_;
    if (!CutBlocks(textEnds)) return false;
    CodeBlocks();
    if (textEnds) break;
    CarryOpenBlock();
  } while (true);
  return true;
}

}  // namespace

bool DeflateExactly(const std::uint8_t* text, std::uint32_t size, const EngineOptions& options,
                    const ByteSink& sink, EngineReport* report) {
  EngineReport ignored;
  try {
    Engine engine(text, size, options, sink);
    return engine.Run(report != nullptr ? *report : ignored);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
}

}  // namespace kelmora::deflate
