#include "encoder/deflate_engine.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <utility>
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

// What one thread writes as it goes, such as a vector's end as it grows, is
// kept off the cache lines of what the others write: a line that two cores
// write in turn made the parse a third slower.
constexpr std::size_t kCacheLine = 64;

// One piece's parse from a guessed start (no byte waiting, as right after a
// match).
struct alignas(kCacheLine) Piece {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::vector<Symbol> symbols;
  LazyState endState;  // at its first step at or past end
};

// The exact parse from the end of the piece before, up to where it agrees
// with this piece's own.
struct alignas(kCacheLine) Join {
  std::vector<Symbol> symbols;
  bool agreed = false;
  std::uint32_t agreedAt = 0;  // index into the piece's symbols
  LazyState stop;              // where it stopped
};

// A stretch of the exact symbol sequence.
using Span = SymbolSpan;

struct alignas(kCacheLine) BlockJob {
  std::vector<Span> parts;  // in the pieces' symbols, or in a carry
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  bool storable = false;
  bool last = false;
  bool stored = false;
  BitWriter bits;
  std::uint64_t bitOffset = 0;  // in the round's bytes
};

// What one round parses and the blocks cut from it. Two take turns: while
// one round is parsed, the blocks of the round before are coded from their
// symbols in the other, and those of the round before that, already coded,
// are placed from their bits, which need no symbols.
struct Round {
  std::vector<Piece> pieces;
  std::vector<Join> joins;
  unsigned used = 0;  // pieces this round
  std::vector<BlockJob> blocks;
  std::size_t blocksUsed = 0;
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
        failure_(threads_),
        team_(threads_) {
    for (unsigned i = 0; i < threads_; ++i) parsers_.emplace_back(new LazyParser(text, size));
    for (Round& round : rounds_) {
      round.pieces.resize(threads_);
      round.joins.resize(threads_);
    }
  }

  bool Run(EngineReport& report);

 private:
  void RunTasks(Round* parsing, const LazyState& exactStart, Round* coding, Round* placing);
  void ParsePiece(Round& round, unsigned index, const LazyState& exactStart);
  void JoinPiece(const Round& round, unsigned index, const LazyState& from, LazyParser& parser,
                 Join& join) const;
  LazyState ParseOn(const Round& round, unsigned index, const LazyState& from,
                    std::vector<Symbol>& into);
  bool CutBlocks(Round& round, bool textEnds);
  bool Step(std::uint32_t position);
  void CloseBlock(Round& round, bool last);
  void CarryOpenBlock();
  void PlaceBlocks(Round& round);

  const std::uint8_t* text_;
  std::uint32_t size_;
  unsigned threads_;
  std::uint32_t pieceSize_;
  std::uint32_t overlap_;
  const ByteSink& sink_;
  WindowTracker window_;
  std::vector<std::unique_ptr<LazyParser>> parsers_;  // one a piece slot
  Round rounds_[2];
  std::vector<Span> spans_;
  FailureSlots failure_;

  // Cutting the exact sequence into blocks.
  std::vector<Span> openParts_;  // the symbols of the block not yet closed
  std::size_t openCount_ = 0;
  // The open block's symbols at a round's end, before the round's symbols
  // are made anew: two, as the next may be copied from the last. The blocks
  // cut from a carry are coded before the carry after next replaces it.
  std::vector<Symbol> carries_[2];
  unsigned carryIndex_ = 0;
  std::uint32_t openStart_ = 0;  // where it starts in the text
  std::uint32_t position_ = 0;   // where the next symbol starts
  std::uint32_t lastStep_ = 0;
  bool stepped_ = false;
  // The round's stream: the bits left over from the round before, then
  // every block at its offset.
  std::vector<std::uint8_t> round_;
  std::uint8_t carry_ = 0;
  unsigned carryBits_ = 0;
  // Last, so that its threads end before what they work on goes.
  platform::ThreadTeam team_;
};

// Three rounds' work side by side: the bytes of the round before last placed
// and handed on, this round's pieces parsed and the blocks of the round
// before coded. The threads take the tasks in that order, the bytes first
// as the sink may be slow, then the pieces, the longest tasks, then the
// blocks one at a time, so that the threads end close together.
void Engine::RunTasks(Round* parsing, const LazyState& exactStart, Round* coding, Round* placing) {
  const std::size_t placeTasks = placing != nullptr ? 1 : 0;
  const std::size_t parseTasks = placeTasks + (parsing != nullptr ? parsing->used : 0);
  const std::size_t tasks = parseTasks + (coding != nullptr ? coding->blocksUsed : 0);
  const auto workers = static_cast<unsigned>(std::min<std::size_t>(threads_, tasks));
  if (workers == 0) return;
  std::atomic<std::size_t> next{0};
  team_.Run(workers, [&](unsigned index) {
    failure_.Guard(index, [&] {
      std::unique_ptr<BlockCoder> coder;
      for (;;) {
        const std::size_t task = next.fetch_add(1, std::memory_order_relaxed);
        if (task >= tasks) break;
        if (task < placeTasks) {
          PlaceBlocks(*placing);
        } else if (task < parseTasks) {
          ParsePiece(*parsing, static_cast<unsigned>(task - placeTasks), exactStart);
        } else {
          if (!coder) coder = std::make_unique<BlockCoder>();
          BlockJob& job = coding->blocks[task - parseTasks];
          job.bits.Clear();
          job.stored = coder->Code(job.parts.data(), job.parts.size(), job.storable, job.length,
                                   job.last, job.bits);
        }
      }
    });
  });
  failure_.RaiseIfAny();
}

void Engine::ParsePiece(Round& round, unsigned index, const LazyState& exactStart) {
  Piece& piece = round.pieces[index];
  LazyParser& parser = *parsers_[index];
  piece.symbols.clear();
  piece.symbols.reserve(pieceSize_ + 1);
  const bool guessed = index != 0;
  const LazyState start = guessed ? LazyState{piece.begin} : exactStart;
  // The first slot's parser stands where the exact parse starts: new at the
  // text's start, else the one that ended the round before.
  if (guessed) parser.Prime(PrimeStart(start.position), start.position);
  const std::uint32_t stopAt = piece.end < size_ ? piece.end : UINT32_MAX;
  piece.endState = parser.Run(start, piece.symbols,
                              [&](const LazyState& state) { return state.position < stopAt; });
}

// The exact parse from `from` on, by a parser that has just parsed up to it:
// its chains then hold what a history primed there would, and older entries
// lie beyond the longest distance, where every chain walk stops anyway.
//
// Both parses agree from a position where neither has a byte waiting: the
// state there holds nothing but the position. The guessed parse is in such
// a state at its piece's begin and wherever one of its matches ends, which
// its symbols tell without a record of its steps.
void Engine::JoinPiece(const Round& round, unsigned index, const LazyState& from,
                       LazyParser& parser, Join& join) const {
  const Piece& piece = round.pieces[index];
  const std::vector<Symbol>& guessed = piece.symbols;
  join.symbols.clear();
  join.agreed = false;
  std::size_t next = 0;                 // the guessed parse's first symbol not passed
  std::uint32_t reached = piece.begin;  // where that symbol starts
  join.stop = parser.Run(from, join.symbols, [&](const LazyState& state) {
    if (state.position - piece.begin >= overlap_) return false;
    if (state.matchAvailable) return true;
    while (reached < state.position && next < guessed.size()) {
      reached += CoveredBytes(guessed[next++]);
    }
    if (reached == state.position && (next == 0 || IsMatch(guessed[next - 1]))) {
      join.agreed = true;
      join.agreedAt = static_cast<std::uint32_t>(next);
      return false;
    }
    return true;
  });
}

// Parses on from an exact state to the end of piece index.
LazyState Engine::ParseOn(const Round& round, unsigned index, const LazyState& from,
                          std::vector<Symbol>& into) {
  LazyParser& parser = *parsers_[0];
  parser.Prime(PrimeStart(from.position), from.position);
  const std::uint32_t end = round.pieces[index].end;
  const std::uint32_t stopAt = end < size_ ? end : UINT32_MAX;
  return parser.Run(from, into, [&](const LazyState& state) { return state.position < stopAt; });
}

bool Engine::Step(std::uint32_t position) {
  if (stepped_ && position <= lastStep_) return true;
  stepped_ = true;
  lastStep_ = position;
  if (window_.LoopTop(position)) return true;
  return !HeadAtLongestDistance(text_, size_, position);
}

void Engine::CloseBlock(Round& round, bool last) {
  if (round.blocksUsed == round.blocks.size()) round.blocks.emplace_back();
  BlockJob& job = round.blocks[round.blocksUsed++];
  job.parts.swap(openParts_);
  openParts_.clear();
  openCount_ = 0;
  job.start = openStart_;
  job.length = position_ - openStart_;
  job.storable = openStart_ >= window_.Start();
  job.last = last;
  openStart_ = position_;
}

// The open block's symbols copied out of the round's, which the round after
// next parses anew.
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

// Walks the round's exact symbols as zlib's loop does: the window's fills
// at each step, a block closed after every 16,383 symbols.
bool Engine::CutBlocks(Round& round, bool textEnds) {
  round.blocksUsed = 0;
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
        CloseBlock(round, false);
      }
    }
    if (span.count > from) openParts_.push_back({span.symbols + from, span.count - from});
  }
  if (textEnds) {
    if (!Step(size_)) return false;
    CloseBlock(round, true);
  }
  return true;
}

// The round's coded blocks written at their places in the round's bytes,
// which start with the bits left over from the round before; the whole
// bytes handed on and the bits of the last one kept for the round after.
void Engine::PlaceBlocks(Round& round) {
  if (round.blocksUsed == 0) return;  // a round inside one long block
  // A stored block's bytes start at a byte boundary of the whole stream,
  // and the last block ends on one.
  std::uint64_t bit = carryBits_;
  for (std::size_t b = 0; b < round.blocksUsed; ++b) {
    BlockJob& job = round.blocks[b];
    job.bitOffset = bit;
    const auto shift = static_cast<unsigned>(bit % 8);
    bit += job.stored ? BlockCoder::StoredBits(job.length, shift) : job.bits.BitCount();
    if (job.last) bit = (bit + 7) / 8 * 8;
  }
  const auto bytes = static_cast<std::size_t>((bit + 7) / 8);
  if (round_.size() < bytes) round_.resize(bytes);
  round_[0] = carry_;
  for (std::size_t b = 0; b < round.blocksUsed; ++b) {
    BlockJob& job = round.blocks[b];
    std::uint8_t* out = round_.data() + job.bitOffset / 8;
    const auto shift = static_cast<unsigned>(job.bitOffset % 8);
    // Each block writes the bytes after its first whole; its first it
    // shares with the block before, or starts when it starts on a boundary.
    const std::uint8_t head =
        job.stored ? BlockCoder::StoreAt(text_ + job.start, job.length, job.last, out, shift)
                   : job.bits.PlaceAt(out, shift);
    out[0] = static_cast<std::uint8_t>((shift == 0 ? 0 : out[0]) | head);
  }
  const auto whole = static_cast<std::size_t>(bit / 8);
  if (whole > 0) sink_(round_.data(), whole);
  carryBits_ = static_cast<unsigned>(bit % 8);
  carry_ = carryBits_ != 0 ? round_[whole] : 0;
}

bool Engine::Run(EngineReport& report) {
  LazyState exact;  // the exact state at the round's start
  std::uint32_t roundBegin = 0;
  Round* coding = nullptr;   // the round before, its blocks cut, not yet coded
  Round* placing = nullptr;  // the round before that, its blocks coded, not yet placed
  for (unsigned turn = 0;; turn ^= 1) {
    Round& round = rounds_[turn];
    // The round's pieces: the first starts from the exact state, the others
    // from a guess.
    std::vector<Piece>& pieces = round.pieces;
    unsigned used = 0;
    for (std::uint32_t begin = roundBegin; used < threads_ && (begin < size_ || used == 0);
         ++used) {
      pieces[used].begin = begin;
      pieces[used].end = size_ - begin > pieceSize_ ? begin + pieceSize_ : size_;
      begin = pieces[used].end;
    }
    round.used = used;
    report.pieces += used;
    RunTasks(&round, exact, coding, placing);
    placing = coding;
    // Where each piece before has ended, parse on from its end until both
    // agree, with the parser that stands there. That end is exact once the
    // piece before agreed with its own predecessor, which it does but in
    // rare cases. The first piece needs none; with two pieces the one join
    // runs on the caller's thread.
    team_.Run(used - 1, [&](unsigned index) {
      failure_.Guard(index, [&] {
        JoinPiece(round, index + 1, pieces[index].endState, *parsers_[index],
                  round.joins[index + 1]);
      });
    });
    failure_.RaiseIfAny();
    // The exact sequence: each piece from where the exact parse agreed with
    // it; where it did not within the overlap, the rest of the piece parsed
    // again from the exact state.
    spans_.clear();
    spans_.push_back({pieces[0].symbols.data(), pieces[0].symbols.size()});
    exact = pieces[0].endState;
    bool ownEnd = true;  // exact is the end of the piece before as it parsed itself
    for (unsigned i = 1; i < used; ++i) {
      Join& join = round.joins[i];
      // The parse on from the exact state has left parser 0 standing there.
      if (!ownEnd) JoinPiece(round, i, exact, *parsers_[0], join);
      spans_.push_back({join.symbols.data(), join.symbols.size()});
      if (join.agreed) {
        const Piece& piece = pieces[i];
        spans_.push_back(
            {piece.symbols.data() + join.agreedAt, piece.symbols.size() - join.agreedAt});
        exact = piece.endState;
        ownEnd = true;
      } else {
        ++report.fallbacks;
        // The piece's own symbols are of no use now: the rest goes in
        // their place, so that a fall-back takes no memory of its own.
        std::vector<Symbol>& rest = pieces[i].symbols;
        rest.clear();
        exact = ParseOn(round, i, join.stop, rest);
        spans_.push_back({rest.data(), rest.size()});
        ownEnd = false;
      }
    }
    // The parser that reached the exact end goes on from there next round.
    if (ownEnd) std::swap(parsers_[0], parsers_[used - 1]);
    roundBegin = pieces[used - 1].end;
    const bool textEnds = roundBegin >= size_;
    if (!CutBlocks(round, textEnds)) return false;
    coding = &round;
    if (textEnds) break;
    CarryOpenBlock();
  }
  RunTasks(nullptr, exact, coding, placing);
  PlaceBlocks(*coding);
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
