// The encoder's parallel deflate against zlib itself, byte for byte. A small
// input is read as a recipe for a text of many tiny pieces: its first bytes
// choose the threads, the piece size, the overlap and how zlib is fed; the
// rest add literal bytes, runs, Base64 stretches and copies of what came
// before, some of them changed here and there.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "encoder/deflate_engine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kLongestText = 1u << 18;

Bytes ZlibRaw(const Bytes& text, std::uint32_t feedPiece) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    std::abort();
  }
  Bytes out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  for (std::size_t done = 0; done < text.size();) {
    const std::size_t piece = std::min<std::size_t>(feedPiece, text.size() - done);
    stream.next_in = text.data() + done;
    stream.avail_in = static_cast<uInt>(piece);
    while (stream.avail_in > 0) {
      if (deflate(&stream, Z_NO_FLUSH) != Z_OK) std::abort();
    }
    done += piece;
  }
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class Recipe {
 public:
  Recipe(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  unsigned Next16() { return static_cast<unsigned>(Next()) << 8 | Next(); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Base64 lines from a xorshift generator.
void AddBase64(Bytes& text, unsigned count, std::uint32_t& noise) {
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (unsigned i = 0; i < count; ++i) {
    noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
    text.push_back(text.size() % 61 == 60 ? '\n' : static_cast<std::uint8_t>(kBase64[noise % 64]));
  }
}

// count bytes copied from distance back, every changeEvery-th changed.
void AddCopy(Bytes& text, std::size_t distance, std::size_t count, unsigned changeEvery) {
  for (std::size_t i = 0; i < count && text.size() < kLongestText; ++i) {
    std::uint8_t byte = text[text.size() - distance];
    if (i % changeEvery == changeEvery - 1) byte = static_cast<std::uint8_t>(byte + 1);
    text.push_back(byte);
  }
}

Bytes TextOf(Recipe& recipe) {
  Bytes text;
  std::uint32_t noise = 2463534242u;
  while (!recipe.Done() && text.size() < kLongestText) {
    const std::uint8_t op = recipe.Next();
    switch (op % 5) {
      case 0: {  // literal bytes from the recipe
        const unsigned count = op / 5 % 16 + 1;
        for (unsigned i = 0; i < count; ++i) text.push_back(recipe.Next());
        break;
      }
      case 1: {  // a run of one byte
        const unsigned count = recipe.Next16() % 2000 + 1;
        text.insert(text.end(), count, recipe.Next());
        break;
      }
      case 2:  // Base64 lines
        AddBase64(text, recipe.Next16() % 8192 + 1, noise);
        break;
      default: {  // copies of what came before, now and then changed
        if (text.empty()) break;
        const std::size_t distance =
            recipe.Next16() % std::min<std::size_t>(text.size(), 40000) + 1;
        const std::size_t count = std::size_t{recipe.Next16() % 16 + 1} * (op % 5 == 3 ? 1000 : 7);
        AddCopy(text, distance, count, recipe.Next() + 1u);
        break;
      }
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Recipe recipe(data, size);
  kelmora::deflate::EngineOptions options;
  options.threads = recipe.Next() % 3 + 1;
  options.pieceSize = 1024u << (recipe.Next() % 4);
  options.overlap = recipe.Next16() % options.pieceSize + 1;
  // The encoder's feed, or a small one that moves the window's slides.
  const std::uint8_t feed = recipe.Next();
  options.feedPiece = feed % 2 == 0 ? 61440 : 300 + feed * 97u;
  const Bytes text = TextOf(recipe);
  Bytes actual;
  const bool exact =
      kelmora::deflate::DeflateExactly(text.data(), static_cast<std::uint32_t>(text.size()),
                                       options, [&](const std::uint8_t* bytes, std::size_t count) {
                                         actual.insert(actual.end(), bytes, bytes + count);
                                       });
  // The one case left to zlib must be rare, never a way to hide a fault.
  if (!exact) return 0;
  if (actual != ZlibRaw(text, options.feedPiece)) {
    (void)std::fprintf(stderr, "deflate_fuzzer: %zu bytes of text, the bytes differ from zlib's\n",
                       text.size());
    std::abort();
  }
  return 0;
}
