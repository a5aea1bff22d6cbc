#include <gtest/gtest.h>

#include <array>
#include <string>

#include "damaged_files.h"
#include "decoder/decode_failures.h"
#include "decoder/zlib_reader.h"
#include "decoder_test_support.h"
#include "unit/reference_codecs.h"

namespace kelmora::test {
namespace {

// The payload sizes at the edges of the encoder's layout and buffers: the
// key length, the 45-byte line, the short 15th group, the decoder's 64 KiB
// payload buffer, its 128 KiB text buffer (about 96 KiB of payload) and
// their multiples.
TEST(SnapshotDecoderTest, GivesBackWhatTheEncoderWasGiven) {
  const std::size_t sizes[] = {0,     1,     2,     3,     38,     39,     40,     43,     44,
                               45,    46,    78,    79,    88,     89,     90,     91,     46079,
                               65535, 65536, 65537, 96705, 262144, 262145, 786432, 1048577};
  for (const std::size_t size : sizes) {
    const Bytes payload = RandomBytes(size, static_cast<std::uint32_t>(size));
    const Bytes file = EncodeWithEncoder(payload);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{13}, std::size_t{65537}, file.size()}) {
      if (piece == 1 && size > 5000) continue;  // byte by byte only where it stays quick
      EXPECT_EQ(Decode(file, piece), payload)
          << "payload of " << size << " bytes fed in pieces of " << piece;
    }
  }
}

TEST(SnapshotDecoderTest, TextLayoutsOfTheEncoderAreValid) {
  // The same layouts written by hand: a 58- and a 59-character line with the
  // padding alone on the next line, a text that ends in two line feeds, the
  // text of the empty payload.
  const std::string line60(60, 'A');
  const std::string line56(56, 'A');
  const struct {
    std::string text;
    std::size_t payloadSize;
  } cases[] = {
      {"\n", 0},
      {"QQ==\n", 1},
      {"QUI=\n", 2},
      {line56 + "QQ\n==\n", 43},
      {line56 + "QUI\n=\n", 44},
      {line60 + "\n\n", 45},
      {line60 + "\nQQ==\n", 46},
  };
  for (const auto& c : cases) {
    const Bytes expected = Base64Decode([&] {
      std::string joined;
      for (const char ch : c.text) {
        if (ch != '\n') joined += ch;
      }
      return joined;
    }());
    ASSERT_EQ(expected.size(), c.payloadSize);
    // The payload is the Base64 value less the key.
    Bytes payload = expected;
    const auto key = test::kBuildKey;
    for (std::size_t i = 0; i < payload.size(); ++i) {
      payload[i] = static_cast<std::uint8_t>(payload[i] - key[i % key.size()]);
    }
    EXPECT_EQ(Decode(ZlibOf(c.text)), payload) << c.text;
  }
}

TEST(SnapshotDecoderTest, EachDamageIsNamedWithItsPlace) {
  for (const DamagedFile& c : DamagedFiles(EncodeWithEncoder(RandomBytes(1000, 5)))) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 16}) {
      const auto caught = CatchFailure([&] { Decode(c.file, piece); });
      ASSERT_TRUE(caught) << c.rule << ": decoded without a failure";
      EXPECT_EQ(caught->className, c.className) << c.rule;
      EXPECT_EQ(Utf8(caught->message), c.message) << c.rule << ", pieces of " << piece;
    }
  }
}

class CountingTextSink : public TextSink {
 public:
  void AcceptText(const std::uint8_t*, std::size_t count) override { received += count; }
  std::uint64_t received = 0;
};

// Deflate bits written least significant first; Huffman codes go in from
// their most significant bit (RFC 1951, 3.1.1).
class BitWriter {
 public:
  explicit BitWriter(ZlibReader& reader) : reader_(reader) {}
  void Bits(std::uint64_t value, int count) {
    pending_ |= value << pendingCount_;
    pendingCount_ += count;
    while (pendingCount_ >= 8) {
      bytes_[filled_] = static_cast<std::uint8_t>(pending_);
      pending_ >>= 8;
      pendingCount_ -= 8;
      if (++filled_ == bytes_.size()) Flush();
    }
  }
  void Code(std::uint32_t code, int length) {
    std::uint64_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= std::uint64_t{(code >> i) & 1} << (length - 1 - i);
    Bits(reversed, length);
  }
  void Flush() {
    reader_.Feed(bytes_.data(), filled_);
    filled_ = 0;
  }

 private:
  ZlibReader& reader_;
  std::array<std::uint8_t, 1 << 16> bytes_{};
  std::size_t filled_ = 0;
  std::uint64_t pending_ = 0;
  int pendingCount_ = 0;
};

// A small file that inflates to more text than the encoder can write stops
// at that limit, and the text beyond it is never handed on. The stream is
// made by hand: one fixed-Huffman block of an "A" and then copies of 258
// bytes at distance 1, 13 bits each, so 2 GiB of text take 13 MB.
TEST(SnapshotDecoderTest, TextLongerThanTheEncoderCanWriteIsRefused) {
  constexpr std::uint64_t kLimit = 2147475456;
  CountingTextSink text;
  ZlibReader reader(text);
  const std::uint8_t header[] = {0x78, 0x9C};
  reader.Feed(header, sizeof header);
  BitWriter bits(reader);
  const auto caught = CatchFailure([&] {
    bits.Bits(1, 1);           // last block
    bits.Bits(1, 2);           // fixed Huffman codes
    bits.Code(0x30 + 'A', 8);  // literal "A"
    for (std::uint64_t made = 1; made <= kLimit + ZlibReader::kTextBufferSize; made += 258) {
      bits.Code(0xC0 + 5, 8);  // length 258 (code 285)
      bits.Code(0, 5);         // distance 1
    }
    bits.Flush();
  });
  ASSERT_TRUE(caught) << "no failure after " << text.received << " bytes of text";
  EXPECT_EQ(caught->className, "EZDecompressionError");
  EXPECT_EQ(Utf8(caught->message)
                .rfind("Entpackter Text länger als 2147475456 Bytes bei Byte-Offset ", 0),
            0u)
      << Utf8(caught->message);
  EXPECT_LE(text.received, kLimit);
  EXPECT_GT(text.received, kLimit - ZlibReader::kTextBufferSize);
}

}  // namespace
}  // namespace kelmora::test
