#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "core/memory_stream.h"
#include "encoder/compressed_output.h"
#include "encoder/compression_stream.h"
#include "encoder/deflate_engine.h"
#include "reference_codecs.h"
#include "test_support.h"

namespace kelmora {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Contents;
using test::Fill;
using test::Inflate;

constexpr std::int32_t kBuffer = 65536;

// Text shaped like the encoder's: Base64 characters in lines of 60.
Bytes Base64LikeText(std::size_t size, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> pick(0, 63);
  Bytes text(size);
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = i % 61 == 60 || i + 1 == size
                  ? '\n'
                  : static_cast<std::uint8_t>(test::kBase64Alphabet[pick(engine)]);
  }
  return text;
}

Bytes Compressed(const Bytes& text) {
  MemoryStream in;
  Fill(in, text);
  in.SetPosition(in.Size());  // CompressText starts from the beginning by itself
  MemoryStream out;
  CompressText(in, out, 0);
  EXPECT_EQ(Contents(in), text);
  return Contents(out);
}

void ExpectZlibStreamOf(const Bytes& compressed, const Bytes& text, std::uint8_t flagByte) {
  ASSERT_GE(compressed.size(), 6u);
  EXPECT_EQ(compressed[0], 0x78);
  EXPECT_EQ(compressed[1], flagByte);
  const std::uint32_t adler = test::Adler32(text);
  const Bytes trailer(compressed.end() - 4, compressed.end());
  EXPECT_EQ(trailer,
            (Bytes{static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                   static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)}));
  EXPECT_EQ(Inflate(compressed), text);
}

TEST(CompressTextTest, TextOfAnEmptyPayloadGivesNineKnownBytes) {
  EXPECT_EQ(Compressed(BytesOf("\n")),
            (Bytes{0x78, 0x9C, 0xE3, 0x02, 0x00, 0x00, 0x0B, 0x00, 0x0B}));
}

TEST(CompressTextTest, OneZlibStreamWhateverTheSize) {
  // Around the 61,440-byte copy piece and the 64 KiB output buffer, and far beyond.
  const std::size_t sizes[] = {1,     2,     61439,  61440,  61441,          65535,
                               65536, 65537, 122880, 122881, (3u << 20) + 17};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const Bytes text = Base64LikeText(size, static_cast<std::uint32_t>(size));
    ExpectZlibStreamOf(Compressed(text), text, 0x9C);
    // Incompressible bytes fill many output buffers while writing.
    const Bytes noise = test::RandomBytes(size, static_cast<std::uint32_t>(size) + 1);
    ExpectZlibStreamOf(Compressed(noise), noise, 0x9C);
  }
}

// zlib's own zlib stream at the default level, fed 61,440 bytes a call.
Bytes ZlibStream(const Bytes& text) {
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, Z_DEFAULT_COMPRESSION), Z_OK);
  Bytes out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  for (std::size_t done = 0; done < text.size();) {
    const std::size_t piece = std::min<std::size_t>(61440, text.size() - done);
    stream.next_in = text.data() + done;
    stream.avail_in = static_cast<uInt>(piece);
    while (stream.avail_in > 0) EXPECT_EQ(::deflate(&stream, Z_NO_FLUSH), Z_OK);
    done += piece;
  }
  EXPECT_EQ(::deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(CompressTextTest, AnyNumberOfThreadsGivesZlibsBytes) {
  // Large enough to be shared between threads where the machine has more
  // than one processor.
  Bytes text = Base64LikeText((9u << 20) + 5, 3);
  for (std::size_t i = 70000; i < text.size(); i += 3) {
    if (i % 4099 < 2000) text[i] = text[i - 65000];
  }
  const Bytes expected = ZlibStream(text);
  for (const unsigned threads : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(threads);
    MemoryStream in;
    Fill(in, text);
    MemoryStream out;
    CompressText(in, out, threads);
    EXPECT_TRUE(Contents(out) == expected);
    EXPECT_EQ(in.Position(), in.Size());
  }
}

TEST(CompressTextTest, TextsLeftToZlibGiveZlibsBytes) {
  // Seven-bit random bytes with one three-byte string twice, the longest
  // distance apart, the second 100 bytes before the end: at this size zlib's
  // window slides onto the first exactly there and hides it, which only
  // zlib itself reproduces.
  const std::size_t size = 65374 + 32768 * 127;
  Bytes text = test::RandomBytes(size, 78);
  for (auto& byte : text) byte &= 0x7F;
  const std::size_t second = size - 100;
  const std::size_t first = second - 32506;
  for (const std::size_t at : {first, second}) {
    text[at] = 200;
    text[at + 1] = 201;
    text[at + 2] = 202;
  }
  // No position between them hashes alike in zlib's hash (5 bits a byte
  // over three bytes, 15 kept): the first is the newest of the second's chain.
  const auto hashAt = [&text](std::size_t at) {
    return ((text[at] << 10) ^ (text[at + 1] << 5) ^ text[at + 2]) & 0x7FFF;
  };
  const int twin = hashAt(second);
  for (std::size_t at = first + 1; at < second; ++at) {
    while (hashAt(at) == twin && at + 2 < second) text[at + 2] ^= 1;
  }
  ASSERT_FALSE(deflate::DeflateExactly(text.data(), static_cast<std::uint32_t>(text.size()),
                                       deflate::EngineOptions{2, 1u << 20, 1u << 16, 61440},
                                       [](const std::uint8_t*, std::size_t) {}));
  MemoryStream in;
  Fill(in, text);
  MemoryStream out;
  out.WriteExact("ab", 2);  // what the output held before stays
  CompressText(in, out, 2);
  Bytes expected{'a', 'b'};
  const Bytes stream = ZlibStream(text);
  expected.insert(expected.end(), stream.begin(), stream.end());
  EXPECT_TRUE(Contents(out) == expected);
}

TEST(CompressionStreamTest, TargetPositionIsRestoredBeforeEachAppend) {
  // Someone moving the target between writes does not make the compressed
  // bytes land elsewhere.
  MemoryStream out;
  out.WriteExact("HEAD", 4);
  const Bytes text = test::RandomBytes(300000, 10);
  {
    CompressionStream stream(out);
    for (std::size_t done = 0; done < text.size(); done += 50000) {
      out.SetPosition(1);
      stream.Write(text.data() + done, 50000);
    }
    out.SetPosition(0);
    stream.Finish();
  }
  const Bytes all = Contents(out);
  ASSERT_EQ(Bytes(all.begin(), all.begin() + 4), BytesOf("HEAD"));
  EXPECT_EQ(Inflate(Bytes(all.begin() + 4, all.end())), text);
  EXPECT_EQ(out.Position(), out.Size());
}

TEST(CompressionStreamTest, ReleasedUnfinishedKeepsOnlyWholeBuffers) {
  MemoryStream out;
  const Bytes text = test::RandomBytes(300000, 12);
  {
    CompressionStream stream(out);
    stream.Write(text.data(), static_cast<std::int32_t>(text.size()));
  }  // zlib's state is ended here all the same; the sanitizers see a leak otherwise
  EXPECT_GT(out.Size(), 0);
  EXPECT_EQ(out.Size() % kBuffer, 0);
}

}  // namespace
}  // namespace kelmora
