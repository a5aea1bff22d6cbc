// The damaged files that the decoder's engine is tested with, through the C
// API: each gives its code, its place and exactly the line KelmoraDec prints,
// whether the file comes whole or byte by byte.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "library_test_support.h"
#include "tests/build_key.h"
#include "tests/decoder/damaged_files.h"

namespace kelmora::test {
namespace {

// A fault of the zlib stream has a byte offset, counted from the file's start
// or back from its end; a fault of the text has a line and, where it names
// one, a column.
struct Place {
  bool fromEnd = false;
  std::uint64_t offset = KELMORA_NO_OFFSET;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

Place At(std::uint64_t offset) {
  return {false, offset, 0, 0};
}
Place BeforeEnd(std::uint64_t back) {
  return {true, back, 0, 0};
}
Place Line(std::uint64_t line, std::uint64_t column = 0) {
  return {false, KELMORA_NO_OFFSET, line, column};
}

struct Expected {
  kelmora_code code;
  Place place;
};

const std::map<std::string, Expected>& ExpectedByRule() {
  static const std::map<std::string, Expected> expected = {
      {"wrong method", {KELMORA_ERR_WRONG_METHOD, At(0)}},
      {"wrong window", {KELMORA_ERR_WRONG_WINDOW, At(0)}},
      {"header check bits", {KELMORA_ERR_HEADER_CHECK, At(1)}},
      {"preset dictionary", {KELMORA_ERR_PRESET_DICTIONARY, At(1)}},
      {"damaged deflate", {KELMORA_ERR_DAMAGED_DEFLATE, At(2)}},
      {"wrong Adler-32", {KELMORA_ERR_CHECKSUM, BeforeEnd(4)}},
      {"empty file", {KELMORA_ERR_STREAM_ENDS_EARLY, BeforeEnd(0)}},
      {"ends in the header", {KELMORA_ERR_STREAM_ENDS_EARLY, BeforeEnd(0)}},
      {"ends in the deflate data", {KELMORA_ERR_STREAM_ENDS_EARLY, BeforeEnd(0)}},
      {"ends in the trailer", {KELMORA_ERR_STREAM_ENDS_EARLY, BeforeEnd(0)}},
      {"bytes after the end", {KELMORA_ERR_BYTES_AFTER_STREAM, BeforeEnd(1)}},
      {"text fault behind a wrong checksum", {KELMORA_ERR_CHECKSUM, BeforeEnd(4)}},
      {"character outside the alphabet", {KELMORA_ERR_INVALID_CHARACTER, Line(1, 3)}},
      {"character in a full line", {KELMORA_ERR_INVALID_CHARACTER, Line(2, 60)}},
      {"character early in a full line", {KELMORA_ERR_INVALID_CHARACTER, Line(1, 1)}},
      {"character mid-line", {KELMORA_ERR_INVALID_CHARACTER, Line(1, 17)}},
      {"line feed inside 60 characters", {KELMORA_ERR_TEXT_AFTER_END, Line(2)}},
      {"CR before LF", {KELMORA_ERR_CARRIAGE_RETURN, Line(1, 5)}},
      {"CR after a full line", {KELMORA_ERR_CARRIAGE_RETURN, Line(1, 61)}},
      {"line too long", {KELMORA_ERR_LINE_TOO_LONG, Line(1)}},
      {"line of a wrong length", {KELMORA_ERR_LINE_LENGTH, Line(2)}},
      {"short line that is not the last", {KELMORA_ERR_TEXT_AFTER_END, Line(2)}},
      {"padding inside a line", {KELMORA_ERR_MISPLACED_PADDING, Line(1, 3)}},
      {"padding after a break that is no 15th group", {KELMORA_ERR_MISPLACED_PADDING, Line(2, 1)}},
      {"padding split over a break", {KELMORA_ERR_MISPLACED_PADDING, Line(1, 3)}},
      {"wrong padding after a 58-character line", {KELMORA_ERR_PADDING_LINE, Line(2)}},
      {"padding kept on a 58-character line", {KELMORA_ERR_MISPLACED_PADDING, Line(1, 59)}},
      {"missing padding line", {KELMORA_ERR_PADDING_LINE, Line(2)}},
      {"fill bits of a 1-byte group", {KELMORA_ERR_FILL_BITS, Line(1, 2)}},
      {"fill bits of a 2-byte group", {KELMORA_ERR_FILL_BITS, Line(1, 3)}},
      {"fill bits before a padding line", {KELMORA_ERR_FILL_BITS, Line(1, 58)}},
      {"empty text", {KELMORA_ERR_MISSING_FINAL_LINE_FEED, Line(1)}},
      {"missing final LF", {KELMORA_ERR_MISSING_FINAL_LINE_FEED, Line(1)}},
      {"missing final empty line", {KELMORA_ERR_MISSING_FINAL_LINE_FEED, Line(2)}},
      {"line after the final LF", {KELMORA_ERR_TEXT_AFTER_END, Line(2)}},
      {"text after the padding line", {KELMORA_ERR_TEXT_AFTER_END, Line(3)}},
  };
  return expected;
}

bool IsStreamFault(kelmora_code code) {
  return code >= KELMORA_ERR_WRONG_METHOD && code <= KELMORA_ERR_TEXT_TOO_LONG;
}

TEST(LibraryDamagedFileTest, EachDamageIsNamedWithItsCodePlaceAndLine) {
  // The good file is made without the library; the Base64 texts of the table
  // do not depend on the key.
  const Bytes good = FileOf(SeededBytes(1000, 5), kBuildKey.data());
  const std::vector<DamagedFile> files = DamagedFiles(good);
  ASSERT_EQ(files.size(), ExpectedByRule().size()) << "a rule without its code and place";
  for (const DamagedFile& c : files) {
    SCOPED_TRACE(c.rule);
    const auto found = ExpectedByRule().find(c.rule);
    ASSERT_NE(found, ExpectedByRule().end());
    const Expected& expected = found->second;
    const std::uint64_t offset =
        expected.place.fromEnd ? c.file.size() - expected.place.offset : expected.place.offset;
    const std::string line = std::string(c.className) + ": " + c.message;
    for (const std::size_t piece : {std::size_t{1}, c.file.size() + 1}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      const Decoded run = DecodeWithLibrary(c.file, kBuildKey.data(), piece);
      EXPECT_EQ(run.code, expected.code) << Describe(run.failure);
      EXPECT_EQ(run.failure.code, run.code);
      EXPECT_EQ(run.failure.offset, offset);
      EXPECT_EQ(run.failure.line, expected.place.line);
      EXPECT_EQ(run.failure.column, expected.place.column);
      EXPECT_EQ(run.failure.text, line);
      // The stream's faults come as soon as they are found, before the end;
      // only a stream that is cut short shows at the end.
      if (piece == 1 && IsStreamFault(expected.code) &&
          expected.code != KELMORA_ERR_STREAM_ENDS_EARLY) {
        EXPECT_TRUE(run.failedInFeed) << "reported only by kelmora_decoder_finish";
      }
    }
    // Checking the whole file says the same.
    kelmora_failure checked = KELMORA_FAILURE_INIT;
    EXPECT_EQ(
        kelmora_check(c.file.data(), c.file.size(), kBuildKey.data(), KELMORA_KEY_LENGTH, &checked),
        expected.code);
    EXPECT_EQ(checked.offset, offset);
    EXPECT_EQ(checked.text, line);
  }
}

// Deflate bits go in least significant first, Huffman codes from their most
// significant bit (RFC 1951, 3.1.1).
class DeflateBits {
 public:
  void Bits(std::uint32_t value, int count) {
    pending_ |= std::uint64_t{value} << pendingCount_;
    pendingCount_ += count;
    for (; pendingCount_ >= 8; pendingCount_ -= 8, pending_ >>= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(pending_));
    }
  }
  void Code(std::uint32_t code, int length) {
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
    Bits(reversed, length);
  }
  Bytes& Made() { return bytes_; }

 private:
  Bytes bytes_;
  std::uint64_t pending_ = 0;
  int pendingCount_ = 0;
};

// A small file that inflates to more text than the encoder writes: one
// fixed-Huffman block of an "A" and then copies of 258 bytes at distance 1,
// 13 bits each, so 2 GiB of text take 13 MB. The text is one endless line,
// a fault of its own; but that waits for the stream to prove whole, and the
// stream fails first.
TEST(LibraryDamagedFileTest, TextLongerThanTheEncoderWritesIsRefused) {
  constexpr std::uint64_t kLimit = KELMORA_LARGEST_TEXT;
  std::uint64_t handedOn = 0;
  const auto count = [](void* context, const std::uint8_t*, std::size_t n) {
    *static_cast<std::uint64_t*>(context) += n;
    return 0;
  };
  kelmora_decoder* decoder = nullptr;
  ASSERT_EQ(kelmora_decoder_new(&decoder, kBuildKey.data(), KELMORA_KEY_LENGTH, count, &handedOn,
                                nullptr),
            KELMORA_OK);
  DeflateBits bits;
  bits.Bits(0x78, 8);
  bits.Bits(0x9C, 8);
  bits.Bits(1, 1);           // the last block
  bits.Bits(1, 2);           // fixed Huffman codes
  bits.Code(0x30 + 'A', 8);  // literal "A"
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  kelmora_code code = KELMORA_OK;
  std::uint64_t fed = 0;
  const auto feed = [&] {
    code = kelmora_decoder_feed(decoder, bits.Made().data(), bits.Made().size(), &failure);
    fed += bits.Made().size();
    bits.Made().clear();
  };
  // Each piece fed holds some 10 MB of text: the last one goes well beyond.
  for (std::uint64_t made = 1; made <= kLimit + (std::uint64_t{32} << 20) && code == KELMORA_OK;
       made += 258) {
    bits.Code(0xC0 + 5, 8);  // length 258 (code 285)
    bits.Code(0, 5);         // distance 1
    if (bits.Made().size() >= (1 << 16)) feed();
  }
  if (code == KELMORA_OK) feed();
  kelmora_decoder_free(decoder);
  ASSERT_EQ(code, KELMORA_ERR_TEXT_TOO_LONG) << Describe(failure);
  EXPECT_LT(failure.offset, fed);
  EXPECT_EQ(failure.line, 0u);
  EXPECT_EQ(std::string(failure.text),
            "EZDecompressionError: Entpackter Text länger als 2147475456 Bytes bei Byte-Offset " +
                std::to_string(failure.offset));
  EXPECT_LE(handedOn, kLimit / 4 * 3);
}

}  // namespace
}  // namespace kelmora::test
