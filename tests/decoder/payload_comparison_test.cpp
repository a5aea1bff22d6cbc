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

// The bytes given, then filler bytes with no end in sight, as from a device
// or a pipe whose writer goes on. It ends after kFar bytes all the same, so
// that a comparison that reads on regardless fails instead of hanging.
class EndlessSource : public ByteSource {
 public:
  static constexpr std::uint64_t kFar = 16 * PayloadComparison::kBufferSize;

  EndlessSource(Bytes start, std::uint8_t filler, std::size_t pieceSize)
      : start_(std::move(start)), filler_(filler), pieceSize_(pieceSize) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>({capacity, pieceSize_, kFar - served_}));
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t at = served_ + i;
      buffer[i] = at < start_.size() ? start_[static_cast<std::size_t>(at)] : filler_;
    }
    served_ += n;
    return n;
  }
  std::uint64_t Served() const { return served_; }

 private:
  Bytes start_;
  std::uint8_t filler_;
  std::size_t pieceSize_;
  std::uint64_t served_ = 0;
};

// The verdict on decoded, which arrives in pieces of 7 bytes: another size
// than the source's.
std::optional<CaughtFailure> Compare(const Bytes& decoded, PayloadComparison& comparison) {
  return CatchFailure([&] {
    for (std::size_t at = 0; at < decoded.size(); at += 7) {
      comparison.Accept(decoded.data() + at, std::min<std::size_t>(7, decoded.size() - at));
    }
    comparison.Finish();
  });
}

// No failure where failure is empty, else exactly that EPayloadMismatch.
void ExpectVerdict(const std::optional<CaughtFailure>& caught, const Text& failure,
                   const char* label, std::size_t piece) {
  if (failure.empty()) {
    EXPECT_FALSE(caught) << label << ": " << (caught ? Utf8(caught->message) : "");
    return;
  }
  ASSERT_TRUE(caught) << label;
  EXPECT_EQ(caught->className, "EPayloadMismatch") << label;
  EXPECT_EQ(Utf8(caught->message), Utf8(failure)) << label << ", pieces of " << piece;
}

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
      const auto caught = Compare(c.decoded, comparison);
      ExpectVerdict(caught, c.failure, c.label, piece);
    }
  }
}

TEST(PayloadComparisonTest, StopsReadingTheSourceOnceADifferenceIsSettled) {
  const Bytes text = RandomBytes(3000, 12);
  Bytes oneByteOff(text.begin(), text.begin() + 1235);
  oneByteOff[1234] ^= 0x40;
  const struct {
    const char* label;
    Bytes decoded;
    Bytes sourceStart;
    std::uint8_t filler;
    Text failure;
  } cases[] = {
      {"difference inside the payload", text, oneByteOff, 'x',
       u"Die Nutzdaten unterscheiden sich ab Offset 1234"},
      // Until the 'x' the source's LF could have been a trailing one.
      {"difference at a line end that payload follows", BytesOf("AB\r\nCD"), BytesOf("AB\n"), 'x',
       u"Die Nutzdaten unterscheiden sich ab Offset 2"},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{4096}, PayloadComparison::kBufferSize}) {
      EndlessSource source(c.sourceStart, c.filler, piece);
      PayloadComparison comparison(source);
      const auto caught = Compare(c.decoded, comparison);
      ASSERT_TRUE(caught) << c.label;
      EXPECT_EQ(Utf8(caught->message), Utf8(c.failure)) << c.label << ", pieces of " << piece;
      EXPECT_LE(source.Served(), c.sourceStart.size() + PayloadComparison::kBufferSize)
          << c.label << ", pieces of " << piece;
    }
  }
}

// A source longer than the encoder loads was not encoded by it, whatever its
// end would show; one that never ends is such a source.
TEST(PayloadComparisonTest, SourceLongerThanTheLimitIsRefused) {
  constexpr std::uint64_t kLimit = 64;
  const Bytes payload = BytesOf("vierzig Bytes Nutzdaten, ohne Zeilenende");
  ASSERT_EQ(payload.size(), 40u);
  Bytes changed = payload;
  changed[10] ^= 0x01;
  const Bytes mark = {0xEF, 0xBB, 0xBF};
  const Text tooLong = u"Die Quelle ist länger als 64 Bytes; KelmoraEnc kodiert sie nicht";
  constexpr int kEnds = -1;  // the source ends after its start
  const struct {
    const char* label;
    Bytes sourceStart;
    int filler;
    Text failure;  // empty: the same payload
  } cases[] = {
      {"exactly the limit", Joined({payload, Bytes(24, '\n')}), kEnds, u""},
      {"one line end beyond it", Joined({payload, Bytes(25, '\n')}), kEnds, tooLong},
      {"the mark counts", Joined({mark, payload, Bytes(22, '\n')}), kEnds, tooLong},
      {"endless line ends", payload, '\n', tooLong},
      {"endless payload beyond the decoded one", payload, 'x', tooLong},
      {"difference before the limit", changed, 'x',
       u"Die Nutzdaten unterscheiden sich ab Offset 10"},
      {"difference that only line ends follow", Bytes(payload.begin(), payload.begin() + 10), '\n',
       tooLong},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      PieceSource finite(c.sourceStart, piece);
      EndlessSource endless(c.sourceStart, static_cast<std::uint8_t>(c.filler), piece);
      ByteSource& source = c.filler == kEnds ? static_cast<ByteSource&>(finite) : endless;
      PayloadComparison comparison(source, kLimit);
      const auto caught = Compare(payload, comparison);
      ExpectVerdict(caught, c.failure, c.label, piece);
      EXPECT_LE(endless.Served(), kLimit + 1) << c.label;
    }
  }
}

}  // namespace
}  // namespace kelmora::test
