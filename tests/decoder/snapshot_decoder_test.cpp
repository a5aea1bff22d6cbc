#include <gtest/gtest.h>

#include <array>
#include <string>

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

struct DamagedCase {
  const char* rule;
  Bytes file;
  const char* className;
  Text message;
};

// The Adler-32 trailer of a zlib stream, most significant byte first.
std::uint32_t StoredAdler(const Bytes& file) {
  const std::size_t n = file.size();
  return std::uint32_t{file[n - 4]} << 24 | std::uint32_t{file[n - 3]} << 16 |
         std::uint32_t{file[n - 2]} << 8 | file[n - 1];
}

Text HexText(std::uint32_t value) {
  Text text = u"0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += u"0123456789ABCDEF"[(value >> shift) & 15];
  return text;
}

Bytes Changed(Bytes file, std::size_t at, std::uint8_t value) {
  file.at(at) = value;
  return file;
}

Bytes Cut(Bytes file, std::size_t size) {
  file.resize(size);
  return file;
}

Bytes Appended(Bytes file, std::uint8_t value) {
  file.push_back(value);
  return file;
}

std::vector<DamagedCase> DamagedFiles() {
  const Bytes good = EncodeWithEncoder(RandomBytes(1000, 5));
  const std::size_t n = good.size();
  const std::string line60(60, 'A');
  const std::string line56(56, 'A');
  const Bytes wrongText = ZlibOf("QU*D\n");
  return {
      {"wrong method", Changed(Changed(good, 0, 0x79), 1, 0x18), "EZDecompressionError",
       u"Keine zlib-Daten: Kompressionsmethode 9 statt 8 (Deflate) bei Byte-Offset 0"},
      {"wrong window", Changed(Changed(good, 0, 0x68), 1, 0x05), "EZDecompressionError",
       u"Keine zlib-Daten: Fenstergröße 2^14 statt 2^15 Bytes bei Byte-Offset 0"},
      {"header check bits", Changed(good, 1, 0x9D), "EZDecompressionError",
       u"Keine zlib-Daten: Prüfbits des Kopfes falsch bei Byte-Offset 1"},
      {"preset dictionary", Changed(good, 1, 0x20), "EZDecompressionError",
       u"Keine zlib-Daten: verlangt ein voreingestelltes Wörterbuch bei Byte-Offset 1"},
      // Block type 3 does not exist: the first deflate byte is wrong.
      {"damaged deflate", Changed(good, 2, 0x07), "EZDecompressionError",
       u"Deflate-Daten beschädigt bei Byte-Offset 2 (invalid block type)"},
      {"wrong Adler-32", Changed(good, n - 1, static_cast<std::uint8_t>(good[n - 1] ^ 1)),
       "EZDecompressionError",
       u"Adler-32-Prüfsumme falsch bei Byte-Offset " +
           DecimalText(static_cast<std::int64_t>(n - 4)) + u": gespeichert " +
           HexText(StoredAdler(good) ^ 1) + u", berechnet " + HexText(StoredAdler(good))},
      {"empty file", Bytes(), "EZDecompressionError",
       u"zlib-Daten enden vorzeitig bei Byte-Offset 0"},
      {"ends in the header", Cut(good, 1), "EZDecompressionError",
       u"zlib-Daten enden vorzeitig bei Byte-Offset 1"},
      {"ends in the deflate data", Cut(good, n / 2), "EZDecompressionError",
       u"zlib-Daten enden vorzeitig bei Byte-Offset " +
           DecimalText(static_cast<std::int64_t>(n / 2))},
      {"ends in the trailer", Cut(good, n - 1), "EZDecompressionError",
       u"zlib-Daten enden vorzeitig bei Byte-Offset " +
           DecimalText(static_cast<std::int64_t>(n - 1))},
      {"bytes after the end", Appended(good, 0), "EZDecompressionError",
       u"Weitere Daten nach dem Ende der zlib-Daten bei Byte-Offset " +
           DecimalText(static_cast<std::int64_t>(n))},
      // A damaged stream explains a damaged text: the stream's fault is named.
      {"text fault behind a wrong checksum",
       Changed(wrongText, wrongText.size() - 1, static_cast<std::uint8_t>(wrongText.back() ^ 1)),
       "EZDecompressionError", u""},
      {"character outside the alphabet", wrongText, "EBase64Error",
       u"Ungültiges Zeichen 0x2A in Zeile 1, Spalte 3"},
      {"character in a full line", ZlibOf(line60 + "\n" + std::string(59, 'A') + "\xC3\n\n"),
       "EBase64Error", u"Ungültiges Zeichen 0xC3 in Zeile 2, Spalte 60"},
      // Whole lines take a faster road; a stray character anywhere in one
      // must leave it.
      {"character early in a full line",
       ZlibOf(std::string(1, '\x80') + std::string(59, 'A') + "\n\n"), "EBase64Error",
       u"Ungültiges Zeichen 0x80 in Zeile 1, Spalte 1"},
      {"character mid-line", ZlibOf(std::string(16, 'A') + "-" + std::string(43, 'A') + "\n\n"),
       "EBase64Error", u"Ungültiges Zeichen 0x2D in Zeile 1, Spalte 17"},
      {"line feed inside 60 characters",
       ZlibOf(std::string(40, 'A') + "\n" + std::string(19, 'A') + "\n\n"), "EBase64Error",
       u"Text nach der letzten Zeile (Zeile 2)"},
      {"CR before LF", ZlibOf("QUJD\r\n"), "EBase64Error",
       u"Wagenrücklauf (CR) in Zeile 1, Spalte 5"},
      {"CR after a full line", ZlibOf(line60 + "\r\n\n"), "EBase64Error",
       u"Wagenrücklauf (CR) in Zeile 1, Spalte 61"},
      {"line too long", ZlibOf(std::string(64, 'A') + "\n"), "EBase64Error",
       u"Zeile 1 ist länger als 60 Zeichen"},
      {"line of a wrong length", ZlibOf(line60 + "\nQUJDRA\n"), "EBase64Error",
       u"Zeile 2 hat die falsche Länge (6 Zeichen)"},
      {"short line that is not the last", ZlibOf("QUJD\nQUJD\n"), "EBase64Error",
       u"Text nach der letzten Zeile (Zeile 2)"},
      {"padding inside a line", ZlibOf("QQ==QUJD\n"), "EBase64Error",
       u"Füllzeichen \"=\" an falscher Stelle in Zeile 1, Spalte 3"},
      {"padding after a break that is no 15th group", ZlibOf(line60 + "\n==\n"), "EBase64Error",
       u"Füllzeichen \"=\" an falscher Stelle in Zeile 2, Spalte 1"},
      {"padding split over a break", ZlibOf("QQ=\n=\n"), "EBase64Error",
       u"Füllzeichen \"=\" an falscher Stelle in Zeile 1, Spalte 3"},
      {"wrong padding after a 58-character line", ZlibOf(line56 + "QQ\n=\n"), "EBase64Error",
       u"Zeile 2 muss aus genau 2 Füllzeichen \"=\" bestehen"},
      {"padding kept on a 58-character line", ZlibOf(line56 + "QQ==\n"), "EBase64Error",
       u"Füllzeichen \"=\" an falscher Stelle in Zeile 1, Spalte 59"},
      {"missing padding line", ZlibOf(line56 + "QUI\n"), "EBase64Error",
       u"Zeile 2 muss aus genau 1 Füllzeichen \"=\" bestehen"},
      {"fill bits of a 1-byte group", ZlibOf("QR==\n"), "EBase64Error",
       u"Füllbits ungleich null in Zeile 1, Spalte 2"},
      {"fill bits of a 2-byte group", ZlibOf("QUJ=\n"), "EBase64Error",
       u"Füllbits ungleich null in Zeile 1, Spalte 3"},
      {"fill bits before a padding line", ZlibOf(line56 + "QR\n==\n"), "EBase64Error",
       u"Füllbits ungleich null in Zeile 1, Spalte 58"},
      {"empty text", ZlibOf(""), "EBase64Error", u"Zeilenvorschub am Ende fehlt (Zeile 1)"},
      {"missing final LF", ZlibOf("QUJD"), "EBase64Error",
       u"Zeilenvorschub am Ende fehlt (Zeile 1)"},
      {"missing final empty line", ZlibOf(line60 + "\n"), "EBase64Error",
       u"Zeilenvorschub am Ende fehlt (Zeile 2)"},
      {"line after the final LF", ZlibOf("\n\n"), "EBase64Error",
       u"Text nach der letzten Zeile (Zeile 2)"},
      {"text after the padding line", ZlibOf(line56 + "QQ\n==\nA"), "EBase64Error",
       u"Text nach der letzten Zeile (Zeile 3)"},
  };
}

TEST(SnapshotDecoderTest, EachDamageIsNamedWithItsPlace) {
  for (const DamagedCase& c : DamagedFiles()) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 16}) {
      const auto caught = CatchFailure([&] { Decode(c.file, piece); });
      ASSERT_TRUE(caught) << c.rule << ": decoded without a failure";
      EXPECT_EQ(caught->className, c.className) << c.rule;
      if (!c.message.empty()) {
        EXPECT_EQ(Utf8(caught->message), Utf8(c.message)) << c.rule << ", pieces of " << piece;
      }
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
