// kelmora_check and kelmora_check_against over files made without the
// library: the verdicts, their codes and places, and the lines KelmoraDec
// prints for them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "library_test_support.h"
#include "tests/build_key.h"

namespace kelmora::test {
namespace {

constexpr const char* kNoPayload =
    "EPayloadMismatch: Die Quelle enthält nur Zeilenenden oder eine unvollständige "
    "Bytereihenfolge-Marke; KelmoraEnc kodiert sie nicht";

// A source handed out in pieces of at most `piece` bytes; from `failAt`
// bytes on it cannot be read.
struct PiecewiseSource {
  const Bytes* bytes = nullptr;
  std::size_t piece = 0;
  std::size_t failAt = SIZE_MAX;
  std::size_t given = 0;
  static std::size_t KELMORA_CALL Read(void* context, std::uint8_t* buffer, std::size_t capacity) {
    auto& self = *static_cast<PiecewiseSource*>(context);
    if (self.given >= self.failAt) return KELMORA_SOURCE_FAILED;
    const std::size_t count = std::min({capacity, self.piece, self.bytes->size() - self.given});
    std::copy_n(self.bytes->data() + self.given, count, buffer);
    self.given += count;
    return count;
  }
};

void ExpectFailure(const kelmora_failure& failure, kelmora_code code, std::uint64_t offset,
                   const std::string& text) {
  EXPECT_EQ(failure.code, code) << Describe(failure);
  EXPECT_EQ(failure.offset, offset) << Describe(failure);
  EXPECT_EQ(failure.line, 0u);
  EXPECT_EQ(failure.column, 0u);
  EXPECT_EQ(failure.text, text);
}

TEST(LibraryCheckTest, WholeFileIsChecked) {
  const Bytes good = FileOf(BytesOf("Zeile 1\r\nZeile 2"), kBuildKey.data());
  kelmora_failure failure = StaleFailure();
  EXPECT_EQ(kelmora_check(good.data(), good.size(), kBuildKey.data(), KELMORA_KEY_LENGTH, &failure),
            KELMORA_OK);
  EXPECT_EQ(failure.code, KELMORA_OK);
  EXPECT_STREQ(failure.text, "");

  // The file's own fault, found at its end.
  Bytes cut = good;
  cut.pop_back();
  EXPECT_EQ(kelmora_check(cut.data(), cut.size(), kBuildKey.data(), KELMORA_KEY_LENGTH, &failure),
            KELMORA_ERR_STREAM_ENDS_EARLY);
  ExpectFailure(failure, KELMORA_ERR_STREAM_ENDS_EARLY, cut.size(),
                "EZDecompressionError: zlib-Daten enden vorzeitig bei Byte-Offset " +
                    std::to_string(cut.size()));

  // Another key reads other bytes, but the file is just as whole.
  Key other = kBuildKey;
  other[0] ^= 0x40;
  EXPECT_EQ(kelmora_check(good.data(), good.size(), other.data(), KELMORA_KEY_LENGTH, nullptr),
            KELMORA_OK);
}

TEST(LibraryCheckTest, PayloadIsComparedWithTheSource) {
  const Bytes text = BytesOf("Zeile 1\r\nZeile 2 mit Inhalt");
  const Bytes crlf = BytesOf("\r\n");
  const std::uint8_t* key = kBuildKey.data();
  const Bytes file = FileOf(text, key);
  Bytes oneByteOff = text;
  oneByteOff[15] ^= 0x01;
  const std::string lengths = "EPayloadMismatch: Die Nutzdaten sind verschieden lang: ";
  const struct {
    const char* label;
    Bytes file;
    Bytes source;
    kelmora_code code;
    std::uint64_t offset;
    std::string text;
  } cases[] = {
      {"the same payload", file, Joined({kMark, text, crlf, crlf}), KELMORA_OK, KELMORA_NO_OFFSET,
       ""},
      {"one byte differs", file, oneByteOff, KELMORA_ERR_PAYLOAD_DIFFERS, 15,
       "EPayloadMismatch: Die Nutzdaten unterscheiden sich ab Offset 15"},
      // Offsets count in the payload, after the mark.
      {"the first byte differs behind a mark", file, Joined({kMark, BytesOf("z"), text}),
       KELMORA_ERR_PAYLOAD_DIFFERS, 0,
       "EPayloadMismatch: Die Nutzdaten unterscheiden sich ab Offset 0"},
      {"shorter source", file, BytesOf("Zeile"), KELMORA_ERR_PAYLOAD_LENGTH, KELMORA_NO_OFFSET,
       lengths + "27 Bytes in der Datei, 5 Bytes in der Quelle"},
      {"longer source", file, Joined({text, BytesOf("!")}), KELMORA_ERR_PAYLOAD_LENGTH,
       KELMORA_NO_OFFSET, lengths + "27 Bytes in der Datei, 28 Bytes in der Quelle"},
      // A payload ending in CR is no encoder's, but a file may hold one: the
      // source's CR is a trailing one, so only the lengths differ.
      {"decoded line end that the source trims", FileOf(BytesOf("AB\r"), key), BytesOf("AB\r\n"),
       KELMORA_ERR_PAYLOAD_LENGTH, KELMORA_NO_OFFSET,
       lengths + "3 Bytes in der Datei, 2 Bytes in der Quelle"},
      {"empty source", file, Bytes(), KELMORA_ERR_SOURCE_WITHOUT_PAYLOAD, KELMORA_NO_OFFSET,
       kNoPayload},
      {"only line ends", file, BytesOf("\r\n\n"), KELMORA_ERR_SOURCE_WITHOUT_PAYLOAD,
       KELMORA_NO_OFFSET, kNoPayload},
      {"0xEF too short for a mark", file, BytesOf("\xEF\n"), KELMORA_ERR_SOURCE_WITHOUT_PAYLOAD,
       KELMORA_NO_OFFSET, kNoPayload},
      {"the empty payload of a mark", FileOf(Bytes(), key), kMark, KELMORA_OK, KELMORA_NO_OFFSET,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    kelmora_failure failure = StaleFailure();
    EXPECT_EQ(kelmora_check_against(c.file.data(), c.file.size(), c.source.data(), c.source.size(),
                                    key, KELMORA_KEY_LENGTH, &failure),
              c.code);
    ExpectFailure(failure, c.code, c.offset, c.text);
    EXPECT_EQ(kelmora_check_against(c.file.data(), c.file.size(), c.source.data(), c.source.size(),
                                    key, KELMORA_KEY_LENGTH, nullptr),
              c.code);
    // The same verdict from the comparing decoder, the file and the source
    // each in small pieces.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      SCOPED_TRACE(piece);
      PiecewiseSource source{&c.source, piece};
      kelmora_decoder* decoder = nullptr;
      ASSERT_EQ(kelmora_decoder_new_comparing(&decoder, key, KELMORA_KEY_LENGTH,
                                              PiecewiseSource::Read, &source, nullptr),
                KELMORA_OK);
      kelmora_failure streamed = StaleFailure();
      EXPECT_EQ(FeedAndFinish(decoder, c.file, piece, &streamed).code, c.code);
      ExpectFailure(streamed, c.code, c.offset, c.text);
      kelmora_decoder_free(decoder);
    }
  }
}

// A source that cannot be read stops the comparison as a callback that says
// stop does.
TEST(LibraryCheckTest, ComparingDecoderWhoseSourceFails) {
  const Bytes payload = SeededBytes(200000, 12);
  const Bytes file = FileOf(payload, kBuildKey.data());
  PiecewiseSource source{&payload, 1000, 50000};
  kelmora_decoder* decoder = nullptr;
  ASSERT_EQ(kelmora_decoder_new_comparing(&decoder, kBuildKey.data(), KELMORA_KEY_LENGTH,
                                          PiecewiseSource::Read, &source, nullptr),
            KELMORA_OK);
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  EXPECT_EQ(FeedAndFinish(decoder, file, 4096, &failure).code, KELMORA_ERR_CALLBACK);
  EXPECT_EQ(failure.code, KELMORA_ERR_CALLBACK);
  EXPECT_LE(source.given, std::size_t{50000});
  kelmora_decoder_free(decoder);
}

// The file's fault comes first: its payload cannot be compared.
TEST(LibraryCheckTest, DamagedFileIsNamedBeforeAnyComparison) {
  const Bytes text = BytesOf("Inhalt");
  Bytes file = FileOf(text, kBuildKey.data());
  file.push_back(0);
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  EXPECT_EQ(kelmora_check_against(file.data(), file.size(), BytesOf("anders").data(), 6,
                                  kBuildKey.data(), KELMORA_KEY_LENGTH, &failure),
            KELMORA_ERR_BYTES_AFTER_STREAM);
  ExpectFailure(failure, KELMORA_ERR_BYTES_AFTER_STREAM, file.size() - 1,
                "EZDecompressionError: Weitere Daten nach dem Ende der zlib-Daten bei "
                "Byte-Offset " +
                    std::to_string(file.size() - 1));
}

// 32-bit builds have no room for such a buffer (and GoogleTest's skip
// report crashes the 32-bit wine under qemu).
#if SIZE_MAX > UINT32_MAX
// A source longer than KelmoraEnc loads was never encoded by it, though the
// file's payload starts it.
TEST(LibraryCheckTest, SourceLongerThanTheLargestTextIsRefused) {
  const std::size_t size = std::size_t{KELMORA_LARGEST_TEXT} + 1;
  const UntouchedBytes source = UntouchedZeros(size);
  ASSERT_NE(source, nullptr);
  const Bytes file = FileOf(Bytes(5000, 0), kBuildKey.data());
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  EXPECT_EQ(kelmora_check_against(file.data(), file.size(), source.get(), size, kBuildKey.data(),
                                  KELMORA_KEY_LENGTH, &failure),
            KELMORA_ERR_SOURCE_TOO_LONG);
  ExpectFailure(failure, KELMORA_ERR_SOURCE_TOO_LONG, KELMORA_NO_OFFSET,
                "EPayloadMismatch: Die Quelle ist länger als 2147475456 Bytes; KelmoraEnc "
                "kodiert sie nicht");
}
#endif

}  // namespace
}  // namespace kelmora::test
