/*
 * Checks the Base64 text stage against a second codec and against layouts worked out by hand.
 * Payloads go through one helper that runs the stage between two memory streams and returns the
 * text. The reference codec is first held to known vectors, because the sweep over many sizes then
 * relies on it. That sweep tests the length, the line feed positions and the characters
 * separately, so a failure shows which of them broke.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "encoder/base64_lines.h"
#include "reference_codecs.h"
#include "test_support.h"

namespace kelmora {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Contents;
using test::Fill;

std::string EncodeThroughStreams(const Bytes& payload) {
  MemoryStream source;
  Fill(source, payload);
  source.SetPosition(source.Size());  // the stage rewinds by itself
  MemoryStream text;
  EncodeBase64Lines(source, text, 0);
  // Positions are compared before Contents is called on either stream, so they show where the
  // stage itself left them: both at the end.
  EXPECT_EQ(text.Position(), text.Size());
  EXPECT_EQ(source.Position(), source.Size());
  EXPECT_EQ(Contents(source), payload);
  const Bytes bytes = Contents(text);
  return std::string(bytes.begin(), bytes.end());
}

std::string WithoutLineFeeds(std::string text) {
  std::erase(text, '\n');
  return text;
}

// These vectors stay below 15 groups, so the stage adds just the final line feed to the reference
// text.
TEST(Base64LinesTest, ReferenceCodecMatchesRfc4648) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(test::Base64Encode(BytesOf(plain)), encoded);
    EXPECT_EQ(test::Base64Decode(encoded), BytesOf(plain));
    EXPECT_EQ(EncodeThroughStreams(BytesOf(plain)), encoded + "\n");
  }
}

TEST(Base64LinesTest, ExactLayouts) {
  // Six one bits are value 63, the character '/'; 45 bytes are 360 bits, hence 60 of them.
  const std::string full(60, '/');  // 45 bytes of 0xFF
  struct Case {
    Bytes payload;
    std::string text;
  };
  const Case cases[] = {
      {{}, "\n"},
      {{0x41}, "QQ==\n"},
      {{0x4D, 0x61, 0x6E}, "TWFu\n"},
      {{0x00}, "AA==\n"},
      {{0xFF}, "/w==\n"},  // the second character holds only the low two bits
      {{0xFF, 0xFF}, "//8=\n"},
      // A line feed after the 15th group comes before that group's padding.
      {Bytes(43, 0xFF), std::string(56, '/') + "/w\n==\n"},
      {Bytes(44, 0xFF), std::string(56, '/') + "//8\n=\n"},
      {Bytes(45, 0xFF), full + "\n\n"},
      {Bytes(46, 0xFF), full + "\n/w==\n"},
      {Bytes(88, 0xFF), full + "\n" + std::string(56, '/') + "/w\n==\n"},
      {Bytes(89, 0xFF), full + "\n" + std::string(56, '/') + "//8\n=\n"},
      {Bytes(90, 0xFF), full + "\n" + full + "\n\n"},
      {Bytes(91, 0xFF), full + "\n" + full + "\n/w==\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.size());
    EXPECT_EQ(EncodeThroughStreams(c.payload), c.text);
  }
  // 43 to 45 bytes all make 15 groups: 60 characters, one line feed after the 15th group and one
  // at the end. A 46th byte adds a group of four.
  EXPECT_EQ(EncodeThroughStreams(Bytes(43, 0xFF)).size(), 62u);
  EXPECT_EQ(EncodeThroughStreams(Bytes(44, 0xFF)).size(), 62u);
  EXPECT_EQ(EncodeThroughStreams(Bytes(45, 0xFF)).size(), 62u);
  EXPECT_EQ(EncodeThroughStreams(Bytes(46, 0xFF)).size(), 66u);
  EXPECT_EQ(EncodeThroughStreams(Bytes(90, 0xFF)).size(), 123u);
}

TEST(Base64LinesTest, AnyPayloadIsStandardBase64In60CharacterLines) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 200; ++n) sizes.push_back(n);
  // From 1 MiB on, two threads encode a half of the whole lines each.
  for (const std::size_t n : {674u, 675u, 676u, 4499u, 4500u, 4501u, 100000u, 1000003u, 1u << 20,
                              (1u << 20) + 1, (1u << 20) + 46, (3u << 20) + 2}) {
    sizes.push_back(n);
  }
  for (const std::size_t n : sizes) {
    SCOPED_TRACE(n);
    const Bytes payload = test::RandomBytes(n, static_cast<std::uint32_t>(n) + 99);
    const std::string text = EncodeThroughStreams(payload);

    // A partial group counts as a whole one; an empty payload has none, which leaves the final
    // line feed alone.
    const std::size_t groups = (n + 2) / 3;
    ASSERT_EQ(text.size(), 4 * groups + groups / 15 + 1);
    ASSERT_EQ(Base64LinesLength(n), text.size());

    // A line feed after every 60 characters, and one at the very end. A short
    // 15th group ends its line early: its padding goes to the next line.
    const std::size_t padding = (3 - n % 3) % 3;
    std::vector<std::size_t> lineFeeds;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') lineFeeds.push_back(i);
    }
    std::vector<std::size_t> expected;
    for (std::size_t k = 1; k <= groups / 15; ++k) {
      // The k - 1 counts the line feeds already placed. For 89 bytes, 30 groups with one padding
      // character, the second falls at min(120, 119) + 1 = 120.
      expected.push_back(std::min(60 * k, 4 * groups - padding) + k - 1);
    }
    expected.push_back(text.size() - 1);
    ASSERT_EQ(lineFeeds, expected);

    // Taking the line feeds out also rejoins padding that was split from its group.
    const std::string plain = WithoutLineFeeds(text);
    ASSERT_EQ(plain, test::Base64Encode(payload));
    ASSERT_EQ(test::Base64Decode(plain), payload);
  }
}

}  // namespace
}  // namespace kelmora
