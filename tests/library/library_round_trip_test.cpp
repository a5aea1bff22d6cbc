// Files encoded by kelmora_encode and checked without the library: the text
// inflated by zlib is the Base64 lines of the payload, the bytes are exactly
// those zlib's default level makes of that text, and the library's decoder,
// fed in pieces of several sizes, gives the payload back. Every key works:
// the build's own, those the key setting accepts, and bytes beyond ASCII.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "library_test_support.h"
#include "tests/build_key.h"

namespace kelmora::test {
namespace {

struct NamedKey {
  const char* name;
  Key key;
};

Key KeyOf(std::string_view chars) {
  Key key{};
  if (chars.size() != key.size()) throw std::invalid_argument("a key has 39 bytes");
  std::copy(chars.begin(), chars.end(), key.begin());
  return key;
}

// Those of tests/key_setting/test_key_setting.py, and one whose sums wrap
// at almost every byte.
std::vector<NamedKey> Keys() {
  std::string printable;
  for (char c = 0x21; c < 0x7F; ++c) printable += c;
  Key high{};
  for (std::size_t i = 0; i < high.size(); ++i) high[i] = static_cast<std::uint8_t>(0xC1 + 3 * i);
  return {
      {"Built", kBuildKey},
      {"PrintableFrom21", KeyOf(printable.substr(0, 39))},
      {"PrintableFrom3D", KeyOf(printable.substr(28, 39))},
      {"ShellAndCMakeSyntax", KeyOf("\"\\;#$'`" + std::string(32, 'x'))},
      {"HomeReference", KeyOf("${HOME}" + std::string(32, 'y'))},
      {"Hashes", KeyOf(std::string(39, '#'))},
      {"HighBytes", high},
  };
}

struct Input {
  std::string label;
  Bytes bytes;
};

std::vector<Input> Inputs() {
  const Bytes crlf = BytesOf("\r\n");
  std::vector<Input> inputs = {
      {"mark only", kMark},
      {"mark and CR LF", Joined({kMark, crlf})},
      {"0xEF skips two bytes whatever they are", BytesOf("\xEF"
                                                         "AB\n")},
      {"line ends before and inside stay", BytesOf("\r\nA\rB\n\r\n\n")},
      {"a mark later on stays", Joined({BytesOf("A"), kMark})},
      {"sums wrap", Bytes(80, 0xFF)},
  };
  // Around the key's length, a line of 45 payload bytes (43 and 44 put the
  // padding on a line of its own), two lines, and the decoder's buffers.
  for (const std::size_t size : std::initializer_list<std::size_t>{
           1, 2, 3, 38, 39, 40, 43, 44, 45, 46, 47, 89, 90, 91, 4095, 65537, 200000}) {
    const Bytes payload = SeededBytes(size, static_cast<std::uint32_t>(size));
    inputs.push_back({std::to_string(size) + " random bytes", payload});
    if (size < 100) {
      inputs.push_back({std::to_string(size) + " random bytes behind a mark, CR LF after",
                        Joined({kMark, payload, crlf})});
    }
  }
  return inputs;
}

class LibraryRoundTripTest : public ::testing::TestWithParam<NamedKey> {};

TEST_P(LibraryRoundTripTest, EncodesAsTheFormatSaysAndDecodesBack) {
  const std::uint8_t* key = GetParam().key.data();
  for (const Input& input : Inputs()) {
    SCOPED_TRACE(input.label);
    const std::optional<Bytes> payload = PayloadOf(input.bytes);
    ASSERT_TRUE(payload);
    std::uint8_t* output = nullptr;
    std::size_t outputSize = 0;
    kelmora_failure failure = StaleFailure();
    ASSERT_EQ(kelmora_encode(input.bytes.data(), input.bytes.size(), key, KELMORA_KEY_LENGTH,
                             nullptr, &output, &outputSize, &failure),
              KELMORA_OK)
        << Describe(failure);
    // A failure struct that a success fills in holds no failure.
    EXPECT_EQ(failure.code, KELMORA_OK);
    EXPECT_STREQ(failure.text, "");
    ASSERT_NE(output, nullptr);
    const Bytes file(output, output + outputSize);
    kelmora_free(output);

    const std::string text = TextOf(*payload, key);
    ASSERT_EQ(TextOfFile(file), text);
    EXPECT_EQ(file, DeflatedAtDefaultLevel(text)) << "not the bytes zlib's default level makes";

    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, file.size()}) {
      if (piece == 1 && file.size() > 100000) continue;  // byte by byte where it stays quick
      const Decoded decoded = DecodeWithLibrary(file, key, piece);
      ASSERT_EQ(decoded.code, KELMORA_OK)
          << "pieces of " << piece << ": " << Describe(decoded.failure);
      EXPECT_EQ(decoded.payload, *payload) << "pieces of " << piece;
      EXPECT_EQ(decoded.bytesRead, file.size());
      EXPECT_EQ(decoded.payloadSize, payload->size());
    }

    std::uint8_t* decodedBytes = nullptr;
    std::size_t decodedSize = 0;
    ASSERT_EQ(kelmora_decode(file.data(), file.size(), key, KELMORA_KEY_LENGTH, &decodedBytes,
                             &decodedSize, nullptr),
              KELMORA_OK);
    ASSERT_NE(decodedBytes, nullptr);
    EXPECT_EQ(Bytes(decodedBytes, decodedBytes + decodedSize), *payload);
    kelmora_free(decodedBytes);

    // The streaming encoder, however the input is cut: within and across the
    // mark, the line ends and the lines.
    const std::vector<std::vector<std::size_t>> cuts = {{input.bytes.size()}, {1},        {2, 5},
                                                        {3, 44, 1},           {45, 4096}, {70000}};
    for (const auto& pieces : cuts) {
      if (pieces == std::vector<std::size_t>{1} && input.bytes.size() > 100000) continue;
      const StreamEncoded streamed = EncodeInPieces(input.bytes, key, pieces);
      ASSERT_EQ(streamed.code, KELMORA_OK) << Describe(streamed.failure);
      EXPECT_TRUE(streamed.bytes == file) << "pieces of " << pieces.front();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, LibraryRoundTripTest, ::testing::ValuesIn(Keys()),
                         [](const auto& param) { return std::string(param.param.name); });

// What KelmoraEnc prints for a file without payload, and the empty result.
TEST(LibraryEncodeTest, FileWithoutPayloadIsRefused) {
  const Bytes cases[] = {Bytes(),         BytesOf("\r\n"),   BytesOf("\n\r\n\r\n\n"),
                         BytesOf("\xEF"), BytesOf("\xEF\n"), BytesOf("\xEF\xBB")};
  for (const Bytes& input : cases) {
    ASSERT_FALSE(PayloadOf(input));
    std::uint8_t stale = 0;
    std::uint8_t* output = &stale;
    std::size_t outputSize = 99;
    kelmora_failure failure = StaleFailure();
    EXPECT_EQ(kelmora_encode(input.data(), input.size(), kBuildKey.data(), KELMORA_KEY_LENGTH,
                             nullptr, &output, &outputSize, &failure),
              KELMORA_ERR_NO_PAYLOAD)
        << input.size() << " bytes";
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(outputSize, 0u);
    EXPECT_EQ(failure.code, KELMORA_ERR_NO_PAYLOAD);
    EXPECT_EQ(failure.offset, KELMORA_NO_OFFSET);
    EXPECT_EQ(failure.line, 0u);
    EXPECT_EQ(failure.column, 0u);
    EXPECT_STREQ(failure.text, "EReadError: Stream-Lesefehler");

    // Known only at the end, when the streaming encoder has handed on nothing.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{100}}) {
      const StreamEncoded streamed = EncodeInPieces(input, kBuildKey.data(), {piece});
      EXPECT_EQ(streamed.code, KELMORA_ERR_NO_PAYLOAD);
      EXPECT_FALSE(streamed.failedInFeed);
      EXPECT_STREQ(streamed.failure.text, "EReadError: Stream-Lesefehler");
      EXPECT_TRUE(streamed.bytes.empty());
    }
  }
}

// 32-bit builds have no room for such a buffer (and GoogleTest's skip
// report crashes the 32-bit wine under qemu).
#if SIZE_MAX > UINT32_MAX
// Longer than KelmoraEnc loads: refused as KelmoraEnc refuses it.
TEST(LibraryEncodeTest, InputLongerThanTheLargestTextIsRefused) {
  const std::size_t size = std::size_t{KELMORA_LARGEST_TEXT} + 1;
  const UntouchedBytes input = UntouchedZeros(size);
  ASSERT_NE(input, nullptr);
  std::uint8_t* output = nullptr;
  std::size_t outputSize = 0;
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  EXPECT_EQ(kelmora_encode(input.get(), size, kBuildKey.data(), KELMORA_KEY_LENGTH, nullptr,
                           &output, &outputSize, &failure),
            KELMORA_ERR_TOO_LARGE);
  EXPECT_EQ(output, nullptr);
  EXPECT_STREQ(failure.text,
               "EStreamError: Expandieren des Speicher-Stream wegen Speichermangel nicht möglich");
}

// The streaming encoder refuses the feed that passes either limit, the
// input's or its text's, before it works on it.
TEST(LibraryEncodeTest, StreamingEncoderRefusesTheFeedThatPassesALimit) {
  // The largest payload whose text fits: see the resources test.
  constexpr std::size_t kLargestPayload = std::size_t{3} * 528'067'735;
  const std::size_t size = std::size_t{KELMORA_LARGEST_TEXT} + 1;
  const UntouchedBytes input = UntouchedZeros(size);
  ASSERT_NE(input, nullptr);
  for (const std::size_t first : {kLargestPayload + 1, size}) {
    SCOPED_TRACE(first);
    Bytes out;
    kelmora_encoder* encoder = nullptr;
    ASSERT_EQ(kelmora_encoder_new(&encoder, kBuildKey.data(), KELMORA_KEY_LENGTH, nullptr,
                                  KeepEncoded, &out, nullptr),
              KELMORA_OK);
    kelmora_failure failure = KELMORA_FAILURE_INIT;
    EXPECT_EQ(kelmora_encoder_feed(encoder, input.get(), 1, &failure), KELMORA_OK);
    EXPECT_EQ(kelmora_encoder_feed(encoder, input.get() + 1, first - 1, &failure),
              KELMORA_ERR_TOO_LARGE);
    EXPECT_STREQ(
        failure.text,
        "EStreamError: Expandieren des Speicher-Stream wegen Speichermangel nicht möglich");
    EXPECT_EQ(kelmora_encoder_finish(encoder, nullptr), KELMORA_ERR_TOO_LARGE);
    kelmora_encoder_free(encoder);
  }
}
#endif

}  // namespace
}  // namespace kelmora::test
