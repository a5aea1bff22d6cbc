/*
 * Turns the literals and matches of one deflate block into bits, choosing stored, fixed or dynamic
 * codes as zlib does. Code counts symbols, builds the literal and distance trees and then the
 * bit-length tree that describes them, compares sizes in bytes and writes the cheaper coded form,
 * or returns true and leaves storing to the caller. BuildTree, GenerateBitLengths and
 * GenerateCodes run in that order for one tree at a time, because they share the heap and the
 * length counts. They also add to two running bit totals, so the size of a block is known before a
 * bit of it is written.
 */
#include "encoder/deflate_block_coder.h"

#include <array>
#include <cstring>

namespace kelmora::deflate {

namespace {

constexpr int kLiterals = 256;
constexpr int kEndOfBlock = 256;
constexpr int kLengthSymbols = 29;
constexpr int kMaxBits = 15;
constexpr int kMaxBitLengthBits = 7;
constexpr int kRepeatPrevious = 16;  // 3 to 6 times the previous length
constexpr int kRepeatZero = 17;      // 3 to 10 zeros
constexpr int kRepeatZeroLong = 18;  // 11 to 138 zeros

constexpr std::uint8_t kExtraLengthBits[kLengthSymbols] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kExtraDistanceBits[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                 4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kExtraBitLengthBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order in which the bit-length code lengths are sent.
constexpr std::uint8_t kBitLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

// Huffman codes go out from their most significant bit, while BitWriter sends the least
// significant bit first, so codes are stored reversed: 110 in three bits becomes 011.
constexpr unsigned Reverse(unsigned code, int length) {
  unsigned result = 0;
  for (int i = 0; i < length; ++i) {
    result = (result << 1) | (code & 1);
    code >>= 1;
  }
  return result;
}

// The fixed codes and the code of every length and distance.
struct Tables {
  std::uint8_t staticLiteralLengths[288]{};
  std::uint16_t staticLiteralCodes[288]{};
  std::uint8_t staticDistanceLengths[30]{};
  std::uint16_t staticDistanceCodes[30]{};
  std::uint8_t lengthCode[256]{};  // by length less three
  std::uint8_t lengthBase[kLengthSymbols]{};
  // Two halves of 256: the first is indexed by the distance less one itself, the second by that
  // value over 128, which is enough because codes from 16 on span multiples of 128.
  std::uint8_t distanceCode[512]{};  // by distance less one, see DistanceCode
  std::uint16_t distanceBase[30]{};

  // Fills the length and distance tables by walking the codes in order, each covering 2 to the
  // power of its extra bits values, then derives the fixed codes from their lengths.
  constexpr Tables() {
    int length = 0;
    int code = 0;
    for (; code < kLengthSymbols - 1; ++code) {
      lengthBase[code] = static_cast<std::uint8_t>(length);
      for (int n = 0; n < (1 << kExtraLengthBits[code]); ++n) {
        lengthCode[length++] = static_cast<std::uint8_t>(code);
      }
    }
    // A match of 258 has a code of its own, not the longest of code 27,
    // and no extra bits: its base is itself.
    lengthCode[length - 1] = static_cast<std::uint8_t>(code);
    lengthBase[code] = static_cast<std::uint8_t>(length - 1);
    int distance = 0;
    for (code = 0; code < 16; ++code) {
      distanceBase[code] = static_cast<std::uint16_t>(distance);
      for (int n = 0; n < (1 << kExtraDistanceBits[code]); ++n) {
        distanceCode[distance++] = static_cast<std::uint8_t>(code);
      }
    }
    // The first 16 codes cover the values 0 to 255, so distance is 256 here and becomes 2, counted
    // in units of 128. Entries 256 and 257 therefore stay unused.
    distance >>= 7;
    for (; code < 30; ++code) {
      distanceBase[code] = static_cast<std::uint16_t>(distance << 7);
      for (int n = 0; n < (1 << (kExtraDistanceBits[code] - 7)); ++n) {
        distanceCode[256 + distance++] = static_cast<std::uint8_t>(code);
      }
    }
    // All 288 lengths are counted, though fewer symbols are ever sent, because the values of the
    // longer codes follow from the counts of the shorter ones. With 24 codes of 7 bits and 152 of
    // 8, the first codes are 0 for 7 bits, 48 for 8 and 400 for 9.
    int counts[kMaxBits + 1]{};
    for (int n = 0; n < 288; ++n) {
      staticLiteralLengths[n] = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
      ++counts[staticLiteralLengths[n]];
    }
    unsigned next[kMaxBits + 1]{};
    unsigned value = 0;
    for (int bits = 1; bits <= kMaxBits; ++bits) {
      value = (value + static_cast<unsigned>(counts[bits - 1])) << 1;
      next[bits] = value;
    }
    for (int n = 0; n < 288; ++n) {
      const int bits = staticLiteralLengths[n];
      staticLiteralCodes[n] = static_cast<std::uint16_t>(Reverse(next[bits]++, bits));
    }
    for (int n = 0; n < 30; ++n) {
      staticDistanceLengths[n] = 5;
      staticDistanceCodes[n] = static_cast<std::uint16_t>(Reverse(static_cast<unsigned>(n), 5));
    }
  }

  // Distance 300 arrives as 299: 299 >> 7 is 2, and entry 258 holds code 16. Its base is 256, so
  // the extra bits carry 43. The argument must be below 32768, or the index leaves the table.
  int DistanceCode(std::uint32_t distanceLessOne) const {
    return distanceLessOne < 256 ? distanceCode[distanceLessOne]
                                 : distanceCode[256 + (distanceLessOne >> 7)];
  }
};

// Built at compile time, so the tables are ready before any code runs and need no locking between
// threads.
constexpr Tables kTables;

struct StaticCodes {
  const std::uint16_t* literalCodes;
  const std::uint8_t* literalLengths;
  const std::uint16_t* distanceCodes;
  const std::uint8_t* distanceLengths;
};

// Same member names as StaticCodes, so SendSymbols serves both; only the element types differ, as
// the built trees keep 16-bit lengths and the fixed tables 8-bit ones.
template <class CodeType, class LengthType>
struct TreeCodes {
  const CodeType* literalCodes;
  const LengthType* literalLengths;
  const CodeType* distanceCodes;
  const LengthType* distanceLengths;
};

}  // namespace

template <class Codes>
void BlockCoder::SendSymbols(const SymbolSpan* parts, std::size_t partCount, const Codes& codes,
                             BitWriter& out) {
  // A match takes 48 bits at most: its length's code and extra bits, its
  // distance's code and extra bits. Room is made a stretch at a time, so
  // that a block of literals holds no room for matches it does not have.
  constexpr std::size_t kMostBitsPerSymbol = 15 + 5 + 15 + 13;
  constexpr std::size_t kStretch = 1024;
  for (std::size_t part = 0; part < partCount; ++part) {
    const Symbol* symbols = parts[part].symbols;
    const std::size_t count = parts[part].count;
    for (std::size_t from = 0; from < count; from += kStretch) {
      // Compared by subtraction, so that from + kStretch is computed only where that many symbols
      // remain.
      const std::size_t to = count - from > kStretch ? from + kStretch : count;
      BitWriter::Cursor bits = out.Open((to - from) * kMostBitsPerSymbol);
      for (std::size_t i = from; i < to; ++i) {
        const Symbol symbol = symbols[i];
        if (!IsMatch(symbol)) {
          bits.Put(codes.literalCodes[symbol], codes.literalLengths[symbol]);
          continue;
        }
        // A match of length 13 gives 10 here: length code 9 with base 10, sent as symbol 266
        // followed by one extra bit of 0.
        const unsigned lengthLessThree = symbol & 0xFF;
        const int lengthCode = kTables.lengthCode[lengthLessThree];
        const int literalSymbol = lengthCode + kLiterals + 1;
        bits.Put(codes.literalCodes[literalSymbol], codes.literalLengths[literalSymbol]);
        // Where a code has no extra bits, the value less its base is 0, and
        // putting no bits changes nothing: no test needed.
        bits.Put(lengthLessThree - kTables.lengthBase[lengthCode], kExtraLengthBits[lengthCode]);
        const std::uint32_t distanceLessOne = MatchDistance(symbol) - 1;
        const int distanceCode = kTables.DistanceCode(distanceLessOne);
        bits.Put(codes.distanceCodes[distanceCode], codes.distanceLengths[distanceCode]);
        bits.Put(distanceLessOne - kTables.distanceBase[distanceCode],
                 kExtraDistanceBits[distanceCode]);
      }
      // The cursor must be closed before the next Open or Put on out, as the writer knows nothing
      // of the cursor's bits until then.
      out.Close(bits);
    }
  }
  out.Put(codes.literalCodes[kEndOfBlock], codes.literalLengths[kEndOfBlock]);
}

// Sinks the node at k until neither child ranks before it. The heap starts at index 1, so the
// children of k are 2k and 2k + 1. Parents move up into the gap, and v is stored once at the end.
void BlockCoder::DownHeap(const Tree& tree, int k) {
  const int v = heap_[k];
  int j = k << 1;
  while (j <= heapLength_) {
    if (j < heapLength_ && Smaller(tree, heap_[j + 1], heap_[j])) ++j;
    if (Smaller(tree, v, heap_[j])) break;
    heap_[k] = heap_[j];
    k = j;
    j <<= 1;
  }
  heap_[k] = v;
}

// Builds the Huffman tree for the counts in tree.freq, then its lengths and codes. Leaves are
// numbered below kind.elements and inner nodes from there on. The heap works at the low end of
// heap_, while finished nodes are laid down from the high end for GenerateBitLengths.
void BlockCoder::BuildTree(Tree& tree, const TreeKind& kind) {
  heapLength_ = 0;
  heapMax_ = kHeapSize;
  int maxCode = -1;
  for (int n = 0; n < kind.elements; ++n) {
    if (tree.freq[n] != 0) {
      heap_[++heapLength_] = maxCode = n;
      depth_[n] = 0;
    } else {
      tree.len[n] = 0;
    }
  }
  // At least two codes, so that every code has at least one bit: zlib
  // forces the first unused ones in and counts them as it does.
  while (heapLength_ < 2) {
    // A block without matches has no distance codes, so 0 and 1 are forced in. Each gets a length
    // of one bit and a count of 1, which GenerateBitLengths adds to the total; taking one bit off
    // beforehand cancels that, as these symbols are never sent.
    const int node = heap_[++heapLength_] = (maxCode < 2 ? ++maxCode : 0);
    tree.freq[node] = 1;
    depth_[node] = 0;
    --optimalLength_;
    if (kind.staticLengths != nullptr) staticLength_ -= kind.staticLengths[node];
  }
  tree.maxCode = maxCode;
  // Only the first half of the heap has children, so sinking those nodes from the last to the
  // first orders the whole heap.
  for (int n = heapLength_ / 2; n >= 1; --n) DownHeap(tree, n);
  int node = kind.elements;
  do {
    const int n = heap_[1];
    heap_[1] = heap_[heapLength_--];
    DownHeap(tree, 1);
    const int m = heap_[1];
    // Nodes leave the heap before their parent does, so filling from the top down puts each parent
    // at a lower index than its children.
    heap_[--heapMax_] = n;
    heap_[--heapMax_] = m;
    // The sum must fit 16 bits, so the counts of a block, its end mark included, must total less
    // than 65536.
    tree.freq[node] = static_cast<std::uint16_t>(tree.freq[n] + tree.freq[m]);
    depth_[node] = static_cast<std::uint8_t>((depth_[n] >= depth_[m] ? depth_[n] : depth_[m]) + 1);
    tree.dad[n] = tree.dad[m] = static_cast<std::uint16_t>(node);
    // The new node takes the place of m at the root, so each round removes two nodes, adds one and
    // leaves the heap one shorter.
    heap_[1] = node++;
    DownHeap(tree, 1);
  } while (heapLength_ >= 2);
  heap_[--heapMax_] = heap_[1];
  GenerateBitLengths(tree, kind);
  GenerateCodes(tree);
}

// Sets the length of each code to its depth, capped at kind.maxLength, and adds the cost of the
// leaves to the totals. Walking up from heapMax_ meets parents before children, so the parent's
// length is already final.
void BlockCoder::GenerateBitLengths(Tree& tree, const TreeKind& kind) {
  for (auto& count : lengthCounts_) count = 0;
  tree.len[heap_[heapMax_]] = 0;  // the root
  int overflow = 0;
  int h = heapMax_ + 1;
  for (; h < kHeapSize; ++h) {
    const int n = heap_[h];
    int bits = tree.len[tree.dad[n]] + 1;
    if (bits > kind.maxLength) {
      bits = kind.maxLength;
      // Inner nodes past the limit count too, not just leaves, which is why this stands before the
      // leaf test.
      ++overflow;
    }
    tree.len[n] = static_cast<std::uint16_t>(bits);
    if (n > tree.maxCode) continue;  // not a leaf
    ++lengthCounts_[bits];
    const int extra = n >= kind.extraBase ? kind.extraBits[n - kind.extraBase] : 0;
    const std::uint64_t frequency = tree.freq[n];
    optimalLength_ += frequency * static_cast<unsigned>(bits + extra);
    if (kind.staticLengths != nullptr) {
      staticLength_ += frequency * static_cast<unsigned>(kind.staticLengths[n] + extra);
    }
  }
  if (overflow == 0) return;
  // Too long codes: move leaves up from below the limit, two at a time, as
  // zlib does, then hand the lengths out again from the longest.
  do {
    // The deepest leaf above the limit moves down one level and an overlong leaf becomes its
    // sibling. With a limit of 7 and a leaf at 6, the count at 6 falls by one and that at 7 rises
    // by two, then falls by one. Each round frees the code space of one longest code, until the
    // lengths fit a prefix code again.
    int bits = kind.maxLength - 1;
    while (lengthCounts_[bits] == 0) --bits;
    --lengthCounts_[bits];
    lengthCounts_[bits + 1] = static_cast<std::uint16_t>(lengthCounts_[bits + 1] + 2);
    --lengthCounts_[kind.maxLength];
    overflow -= 2;
  } while (overflow > 0);
  for (int bits = kind.maxLength; bits != 0; --bits) {
    int n = lengthCounts_[bits];
    while (n != 0) {
      // h starts just past the end of heap_ and walks back from the nodes merged first, so the
      // rarest symbols get the longest codes.
      const int m = heap_[--h];
      if (m > tree.maxCode) continue;
      if (tree.len[m] != bits) {
        // A leaf may also get shorter. The unsigned difference then wraps, and adding the product
        // still lowers the total by the right amount.
        optimalLength_ += (static_cast<std::uint64_t>(bits) - tree.len[m]) * tree.freq[m];
        tree.len[m] = static_cast<std::uint16_t>(bits);
      }
      --n;
    }
  }
}

// Numbers codes of equal length in symbol order, as a decoder rebuilds them from the lengths
// alone. Lengths 2, 1, 3, 3 give 10, 0, 110, 111 before reversal. It reads lengthCounts_ as
// GenerateBitLengths left it for this same tree.
void BlockCoder::GenerateCodes(Tree& tree) {
  unsigned next[kMaxBits + 1]{};
  unsigned value = 0;
  for (int bits = 1; bits <= kMaxBits; ++bits) {
    value = (value + lengthCounts_[bits - 1]) << 1;
    next[bits] = value;
  }
  for (int n = 0; n <= tree.maxCode; ++n) {
    const int length = tree.len[n];
    if (length == 0) continue;
    tree.code[n] = static_cast<std::uint16_t>(Reverse(next[length]++, length));
  }
}

namespace {

// The code lengths of tree as runs, the way both the count of the bit-length
// codes and their sending see them: run(current, previous, count, minCount)
// for each run of count equal lengths, cut where a repeat code must end.
// Relies on the guard past maxCode that ScanTree sets.
template <typename LengthTree, typename Run>
void ForEachLengthRun(const LengthTree& tree, Run run) {
  // No length equals -1, so the first run is never taken for a repeat of something before it.
  int previous = -1;
  int next = tree.len[0];
  int count = 0;
  int maxCount = next == 0 ? 138 : 7;
  int minCount = next == 0 ? 3 : 4;
  for (int n = 0; n <= tree.maxCode; ++n) {
    const int current = next;
    next = tree.len[n + 1];
    if (++count < maxCount && current == next) continue;
    run(current, previous, count, minCount);
    count = 0;
    previous = current;
    // A nonzero run of 7 is one plain length and a repeat of 6; if the same length goes on, it is
    // already the previous one, so the next run holds 6 at most. Fifteen equal lengths are cut
    // into 7, 6 and 2, the last two sent plainly.
    if (next == 0) {
      maxCount = 138, minCount = 3;
    } else if (current == next) {
      maxCount = 6, minCount = 3;
    } else {
      maxCount = 7, minCount = 4;
    }
  }
}

}  // namespace

void BlockCoder::ScanTree(Tree& tree) {
  // No real length has this value, so the last run ends at maxCode whatever an earlier block left
  // behind it. SendTree reads the same guard, so ScanTree must have run on the tree first.
  tree.len[tree.maxCode + 1] = 0xFFFF;  // a guard
  // The branches must match those of SendTree one for one: a symbol sent but not counted here
  // could have no code.
  ForEachLengthRun(tree, [this](int current, int previous, int count, int minCount) {
    if (count < minCount) {
      bitLengths_.freq[current] = static_cast<std::uint16_t>(bitLengths_.freq[current] + count);
    } else if (current != 0) {
      if (current != previous) ++bitLengths_.freq[current];
      ++bitLengths_.freq[kRepeatPrevious];
    } else if (count <= 10) {
      ++bitLengths_.freq[kRepeatZero];
    } else {
      ++bitLengths_.freq[kRepeatZeroLong];
    }
  });
}

void BlockCoder::SendTree(const Tree& tree, BitWriter& out) const {
  ForEachLengthRun(tree, [this, &out](int current, int previous, int count, int minCount) {
    if (count < minCount) {
      do SendCode(bitLengths_, current, out);
      while (--count != 0);
    } else if (current != 0) {
      if (current != previous) {
        SendCode(bitLengths_, current, out);
        // The plain length just sent is the first of the run, so the repeat code covers the rest:
        // a run of 7 leaves 6, sent as 3 in two bits.
        --count;
      }
      SendCode(bitLengths_, kRepeatPrevious, out);
      out.Put(static_cast<std::uint32_t>(count - 3), 2);
    } else if (count <= 10) {
      SendCode(bitLengths_, kRepeatZero, out);
      out.Put(static_cast<std::uint32_t>(count - 3), 3);
    } else {
      SendCode(bitLengths_, kRepeatZeroLong, out);
      out.Put(static_cast<std::uint32_t>(count - 11), 7);
    }
  });
}

// Needs the finished lengths of both other trees. Returns the last index in kBitLengthOrder whose
// length must be sent, at least 3, since the format sends four or more.
int BlockCoder::BuildBitLengthTree() {
  for (auto& frequency : bitLengths_.freq) frequency = 0;
  ScanTree(literals_);
  ScanTree(distances_);
  static constexpr TreeKind kBitLengthKind{nullptr, kExtraBitLengthBits, 0, kBitLengthCodes,
                                           kMaxBitLengthBits};
  BuildTree(bitLengths_, kBitLengthKind);
  int maxIndex = kBitLengthCodes - 1;
  for (; maxIndex >= 3; --maxIndex) {
    if (bitLengths_.len[kBitLengthOrder[maxIndex]] != 0) break;
  }
  // Three bits for each length sent, then the three count fields. With maxIndex 17 that is 54 + 14
  // = 68 bits. BuildTree has already added the cost of the coded lengths and their repeat bits.
  optimalLength_ += 3 * (static_cast<std::uint64_t>(maxIndex) + 1) + 5 + 5 + 4;
  return maxIndex;
}

// Writes a stored block straight into place. As in BitWriter::PlaceAt, the bits that fall into
// out[0] are returned for the caller to merge, not written. The length must fit 16 bits, as only
// its two low bytes are recorded while all of the bytes are copied.
std::uint8_t BlockCoder::StoreAt(const std::uint8_t* bytes, std::uint32_t length, bool last,
                                 std::uint8_t* out, unsigned shift) {
  const unsigned header = last ? 1 : 0;  // and block type 0
  const unsigned start = StoredBytesStart(shift);
  // Three header bits from shift on reach into out[1] from shift 6 on.
  if (start == 2) out[1] = static_cast<std::uint8_t>(header >> (8 - shift));
  // The length and then its complement, low byte first: 5 is written as 05 00 FA FF.
  out[start] = static_cast<std::uint8_t>(length);
  out[start + 1] = static_cast<std::uint8_t>(length >> 8);
  out[start + 2] = static_cast<std::uint8_t>(~length);
  out[start + 3] = static_cast<std::uint8_t>(~length >> 8);
  if (length > 0) std::memcpy(out + start + 4, bytes, length);
  return static_cast<std::uint8_t>(header << shift);
}

bool BlockCoder::Code(const SymbolSpan* parts, std::size_t partCount, bool storable,
                      std::uint32_t storedLength, bool last, BitWriter& out) {
  for (auto& frequency : literals_.freq) frequency = 0;
  for (auto& frequency : distances_.freq) frequency = 0;
  // The end mark is sent once in each block. Counting it also keeps literals_.maxCode at 256 or
  // more, so the count less 257 below cannot go negative.
  literals_.freq[kEndOfBlock] = 1;
  for (std::size_t part = 0; part < partCount; ++part) {
    for (std::size_t i = 0; i < parts[part].count; ++i) {
      const Symbol symbol = parts[part].symbols[i];
      if (!IsMatch(symbol)) {
        ++literals_.freq[symbol];
      } else {
        ++literals_.freq[kTables.lengthCode[symbol & 0xFF] + kLiterals + 1];
        ++distances_.freq[kTables.DistanceCode(MatchDistance(symbol) - 1)];
      }
    }
  }
  optimalLength_ = 0;
  staticLength_ = 0;
  static constexpr TreeKind kLiteralKind{kTables.staticLiteralLengths, kExtraLengthBits,
                                         kLiterals + 1, kLengthCodes, kMaxBits};
  static constexpr TreeKind kDistanceKind{kTables.staticDistanceLengths, kExtraDistanceBits, 0,
                                          kDistanceCodes, kMaxBits};
  BuildTree(literals_, kLiteralKind);
  BuildTree(distances_, kDistanceKind);
  const int maxBitLengthIndex = BuildBitLengthTree();
  // Three header bits are added and the sum rounded up to whole bytes: 100 bits make 110 >> 3 = 13
  // bytes.
  std::uint64_t optimalBytes = (optimalLength_ + 3 + 7) >> 3;
  const std::uint64_t staticBytes = (staticLength_ + 3 + 7) >> 3;
  // Sizes are compared in bytes, and a tie goes to the fixed codes: 101 fixed bits against 97
  // dynamic ones are 13 bytes each, so the fixed codes win. Comparing bits would choose
  // differently from zlib.
  if (staticBytes <= optimalBytes) optimalBytes = staticBytes;
  const std::uint32_t lastBit = last ? 1 : 0;
  // The 4 is for the length and its complement. Nothing has been written to out at this point, so
  // on true the caller can still place the block with StoreAt.
  if (storable && static_cast<std::uint64_t>(storedLength) + 4 <= optimalBytes) {
    return true;
  }
  if (staticBytes == optimalBytes) {
    // The last-block flag goes out first, as the lowest bit, followed by two bits of block type: 1
    // for fixed codes, 2 for dynamic ones.
    out.Put((1u << 1) + lastBit, 3);
    const StaticCodes codes{kTables.staticLiteralCodes, kTables.staticLiteralLengths,
                            kTables.staticDistanceCodes, kTables.staticDistanceLengths};
    SendSymbols(parts, partCount, codes, out);
  } else {
    out.Put((2u << 1) + lastBit, 3);
    const int literalCodes = literals_.maxCode + 1;
    const int distanceCodes = distances_.maxCode + 1;
    const int bitLengthCodes = maxBitLengthIndex + 1;
    // The counts are sent less their smallest possible values. The bit-length codes must come
    // next, since a decoder needs them to read the two trees that follow.
    out.Put(static_cast<std::uint32_t>(literalCodes - 257), 5);
    out.Put(static_cast<std::uint32_t>(distanceCodes - 1), 5);
    out.Put(static_cast<std::uint32_t>(bitLengthCodes - 4), 4);
    for (int rank = 0; rank < bitLengthCodes; ++rank) {
      out.Put(bitLengths_.len[kBitLengthOrder[rank]], 3);
    }
    SendTree(literals_, out);
    SendTree(distances_, out);
    const TreeCodes<std::uint16_t, std::uint16_t> codes{literals_.code, literals_.len,
                                                        distances_.code, distances_.len};
    SendSymbols(parts, partCount, codes, out);
  }
  return false;
}

}  // namespace kelmora::deflate
