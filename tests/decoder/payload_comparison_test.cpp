#include <gtest/gtest.h>

#include <algorithm>

#include "decoder/byte_source.h"
#include "decoder/payload_comparison.h"
#include "unit/test_support.h"

namespace kelmora::test {
namespace {

// A source that hands its bytes out in pieces of at most pieceSize.
class PieceSource : public ByteSource {
 public:
  PieceSource(Bytes bytes, std::size_t pieceSize)
      : bytes_(std::move(bytes)), pieceSize_(pieceSize) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override {
    const std::size_t n = std::min({capacity, pieceSize_, bytes_.size() - at_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer);
    at_ += n;
    return n;
  }

 private:
  Bytes bytes_;
  std::size_t pieceSize_;
  std::size_t at_ = 0;
};

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(PayloadComparisonTest, ComparesWithThePayloadTheEncoderKeeps) {
  const Bytes text = RandomBytes(3000, 11);
  Bytes oneByteOff = text;
  oneByteOff[1234] ^= 0x40;
  const Bytes mark = {0xEF, 0xBB, 0xBF};
  const Bytes crlf = BytesOf("\r\n");
  const struct {
    const char* label;
    Bytes decoded;
    Bytes source;
    Text failure;  // empty: the same payload
  } cases[] = {
      {"mark and trailing CR/LF are not payload", text, Joined({mark, text, crlf, crlf}), u""},
      {"any first byte 0xEF drops three bytes", BytesOf("xyz"),
       Bytes{0xEF, 0x00, 0x41, 'x', 'y', 'z', '\n'}, u""},
      {"mark alone is the empty payload", Bytes(), mark, u""},
      {"0xEF, one byte and LF are the empty payload", Bytes(),
       BytesOf("\xEF"
               "A\n"),
       u""},
      {"line ends inside stay", BytesOf("A\r\nB"), BytesOf("A\r\nB\r\n"), u""},
      {"one byte differs", text, oneByteOff, u"Die Nutzdaten unterscheiden sich ab Offset 1234"},
      {"shorter source", text, Bytes(text.begin(), text.begin() + 2000),
       u"Die Nutzdaten sind verschieden lang: 3000 Bytes in der Datei, 2000 Bytes in der Quelle"},
      {"longer source", Bytes(text.begin(), text.begin() + 2000), text,
       u"Die Nutzdaten sind verschieden lang: 2000 Bytes in der Datei, 3000 Bytes in der Quelle"},
      // The decoded CR matches the source byte by byte, but the source's CR
      // is a trailing one: a question of length, not of content.
      {"decoded line end that the source trims", BytesOf("AB\r"), BytesOf("AB\r\n"),
       u"Die Nutzdaten sind verschieden lang: 3 Bytes in der Datei, 2 Bytes in der Quelle"},
      {"difference beyond the shorter one", BytesOf("ABCD"), BytesOf("ABX"),
       u"Die Nutzdaten unterscheiden sich ab Offset 2"},
      {"empty source", Bytes(), Bytes(),
       u"Die Quelle enthält nur Zeilenenden oder eine unvollständige Bytereihenfolge-Marke; "
       u"KelmoraEnc kodiert sie nicht"},
      {"only line ends", Bytes(), BytesOf("\r\n\n"),
       u"Die Quelle enthält nur Zeilenenden oder eine unvollständige Bytereihenfolge-Marke; "
       u"KelmoraEnc kodiert sie nicht"},
      {"0xEF too short for a mark", Bytes(), BytesOf("\xEF\n"),
       u"Die Quelle enthält nur Zeilenenden oder eine unvollständige Bytereihenfolge-Marke; "
       u"KelmoraEnc kodiert sie nicht"},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
      PieceSource source(c.source, piece);
      PayloadComparison comparison(source);
      const auto caught = CatchFailure([&] {
        // The decoded payload arrives in pieces of another size.
        for (std::size_t at = 0; at < c.decoded.size(); at += 7) {
          comparison.Accept(c.decoded.data() + at, std::min<std::size_t>(7, c.decoded.size() - at));
        }
        comparison.Finish();
      });
      if (c.failure.empty()) {
        EXPECT_FALSE(caught) << c.label << ": " << (caught ? Utf8(caught->message) : "");
      } else {
        ASSERT_TRUE(caught) << c.label;
        EXPECT_EQ(caught->className, "EPayloadMismatch") << c.label;
        EXPECT_EQ(Utf8(caught->message), Utf8(c.failure)) << c.label << ", pieces of " << piece;
      }
    }
  }
}

}  // namespace
}  // namespace kelmora::test
