#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/deflate_bit_writer.h"
#include "encoder/deflate_symbols.h"

namespace kelmora::deflate {

// Codes one block as zlib's default strategy does: its own Huffman trees,
// built with zlib's tie order and its fix for over-long codes, then the
// smallest of stored, fixed and dynamic coding, ties going the same way.
class BlockCoder {
 public:
  // Codes the block into out unless storing it is smallest: then out stays
  // as it was and the answer is true. storable: whether zlib could store
  // the block (it began in zlib's window); storedLength: the bytes the
  // symbols stand for.
  // The block's symbols are the parts' in order.
  bool Code(const SymbolSpan* parts, std::size_t partCount, bool storable,
            std::uint32_t storedLength, bool last, BitWriter& out);

  // A stored block written from bit shift (below 8) of out[0] on, as
  // BitWriter::PlaceAt writes: out[0]'s bits returned. Its bytes start at
  // the next byte boundary after its three header bits.
  static std::uint8_t StoreAt(const std::uint8_t* bytes, std::uint32_t length, bool last,
                              std::uint8_t* out, unsigned shift);
  // Its length in bits when it starts at that shift.
  static std::uint64_t StoredBits(std::uint32_t length, unsigned shift) {
    return 8 * (static_cast<std::uint64_t>(StoredBytesStart(shift)) + 4 + length) - shift;
  }

 private:
  // Where a stored block's bytes start, after its header bits and the
  // bits up to the next byte boundary.
  static unsigned StoredBytesStart(unsigned shift) { return (shift + 3 + 7) / 8; }

  static constexpr int kLengthCodes = 286;
  static constexpr int kDistanceCodes = 30;
  static constexpr int kBitLengthCodes = 19;
  static constexpr int kHeapSize = 2 * kLengthCodes + 1;

  struct Tree {
    std::uint16_t freq[kHeapSize];
    std::uint16_t code[kHeapSize];
    std::uint16_t len[kHeapSize];
    std::uint16_t dad[kHeapSize];
    int maxCode;
  };
  struct TreeKind {
    const std::uint8_t* staticLengths;  // null for the bit-length tree
    const std::uint8_t* extraBits;
    int extraBase;
    int elements;
    int maxLength;
  };

  void BuildTree(Tree& tree, const TreeKind& kind);
  void GenerateBitLengths(Tree& tree, const TreeKind& kind);
  void GenerateCodes(Tree& tree);
  void DownHeap(const Tree& tree, int k);
  bool Smaller(const Tree& tree, int n, int m) const {
    return tree.freq[n] < tree.freq[m] || (tree.freq[n] == tree.freq[m] && depth_[n] <= depth_[m]);
  }
  void ScanTree(Tree& tree);
  void SendTree(const Tree& tree, BitWriter& out) const;
  int BuildBitLengthTree();
  static void SendCode(const Tree& tree, int symbol, BitWriter& out) {
    out.Put(tree.code[symbol], tree.len[symbol]);
  }
  template <class Codes>
  static void SendSymbols(const SymbolSpan* parts, std::size_t partCount, const Codes& codes,
                          BitWriter& out);

  Tree literals_{};
  Tree distances_{};
  Tree bitLengths_{};
  int heap_[kHeapSize]{};
  int heapLength_ = 0;
  int heapMax_ = 0;
  std::uint8_t depth_[kHeapSize]{};
  std::uint16_t lengthCounts_[16]{};
  std::uint64_t optimalLength_ = 0;
  std::uint64_t staticLength_ = 0;
};

}  // namespace kelmora::deflate
