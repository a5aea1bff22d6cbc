#pragma once

#include <cstddef>
#include <cstdint>

namespace kelmora::deflate {

// zlib's window and the parameters of its default level (6) at memory level 8.
constexpr std::uint32_t kWindowSize = 32768;
constexpr std::uint32_t kMinLookahead = 258 + 3 + 1;
// Matches reach no further back than this, so that a window slide never
// cuts one off.
constexpr std::uint32_t kMaxDistance = kWindowSize - kMinLookahead;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 258;
constexpr unsigned kGoodLength = 8;
constexpr unsigned kMaxLazy = 16;
constexpr unsigned kNiceLength = 128;
constexpr unsigned kMaxChain = 128;
// A three-byte match further back than this is worth less than three literals.
constexpr std::uint32_t kTooFar = 4096;
// A block closes after this many symbols.
constexpr std::uint32_t kSymbolsPerBlock = 16384 - 1;

// One decision of the parser: a literal byte, or a match with its length
// less three in the low byte and its distance above, with the top bit set.
using Symbol = std::uint32_t;
constexpr Symbol kMatchFlag = 0x80000000u;

constexpr Symbol LiteralSymbol(std::uint8_t byte) {
  return byte;
}
constexpr Symbol MatchSymbol(unsigned length, std::uint32_t distance) {
  return kMatchFlag | (distance << 8) | (length - kMinMatch);
}
constexpr bool IsMatch(Symbol symbol) {
  return (symbol & kMatchFlag) != 0;
}
constexpr unsigned MatchLength(Symbol symbol) {
  return (symbol & 0xFF) + kMinMatch;
}
constexpr std::uint32_t MatchDistance(Symbol symbol) {
  return (symbol >> 8) & 0xFFFF;
}
// A stretch of symbols held elsewhere.
struct SymbolSpan {
  const Symbol* symbols;
  std::size_t count;
};

// How many bytes of the text the symbol stands for.
constexpr std::uint32_t CoveredBytes(Symbol symbol) {
  return IsMatch(symbol) ? MatchLength(symbol) : 1;
}

}  // namespace kelmora::deflate
