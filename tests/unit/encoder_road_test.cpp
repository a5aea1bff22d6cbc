#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/memory_stream.h"
#include "encoder/base64_lines.h"
#include "encoder/compressed_output.h"
#include "encoder/payload.h"
#include "encoder/scrambler.h"
#include "reference_codecs.h"
#include "test_support.h"

namespace kelmora {
namespace {

using test::Bytes;
using test::BytesOf;

// The stages in the run's order, over the run's two streams.
void EncodeFile(const std::filesystem::path& input, const std::filesystem::path& output) {
  MemoryStream first;
  MemoryStream second;
  LoadInputFile(test::TextOf(input), first);
  const std::int32_t payloadEnd = FindPayloadEnd(first);
  SkipByteOrderMark(first);
  ScramblePayload(first, payloadEnd, second);
  first.Clear();
  EncodeBase64Lines(second, first);
  second.Clear();
  CompressAndSave(first, second, test::TextOf(output));
}

// Undoes every stage with the independent decoders and the configured key.
Bytes DecodeOutput(const Bytes& file) {
  std::string text;
  for (const std::uint8_t c : test::Inflate(file)) {
    if (c != '\n') text += static_cast<char>(c);
  }
  Bytes payload = test::Base64Decode(text);
  const auto key = test::TestKey();
  for (std::size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<std::uint8_t>(payload[i] - key[i % key.size()]);
  }
  return payload;
}

TEST(EncoderRoadTest, OutputDecodesToThePayload) {
  test::TempDir dir;
  const Bytes body = test::RandomBytes(150001, 21);
  struct Case {
    const char* name;
    Bytes file;
    Bytes payload;
  };
  Bytes marked = {0xEF, 0xBB, 0xBF};
  marked.insert(marked.end(), body.begin(), body.end());
  marked.insert(marked.end(), {'x', 0x0D, 0x0A, 0x0D, 0x0A});
  Bytes bodyWithX = body;
  bodyWithX.push_back('x');
  const Case cases[] = {
      {"plain.txt", BytesOf("KelmoraSnapshot\r\n"), BytesOf("KelmoraSnapshot")},
      {"empty-payload.txt", {0xEF, 0xBB, 0xBF, 0x0D, 0x0A}, {}},
      {"marked.bin", marked, bodyWithX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path input = dir.WriteFile(c.name, c.file);
    std::filesystem::path output = input;
    output += ".zlib";
    EncodeFile(input, output);
    const Bytes written = test::ReadWholeFile(output);
    EXPECT_EQ(DecodeOutput(written), c.payload);
    EXPECT_EQ(test::ReadWholeFile(input), c.file);  // the input is left alone
  }
  // An empty payload still makes a complete file: the text of one line feed.
  EXPECT_EQ(test::ReadWholeFile(dir.Path() / "empty-payload.txt.zlib"),
            (Bytes{0x78, 0x9C, 0xE3, 0x02, 0x00, 0x00, 0x0B, 0x00, 0x0B}));
}

TEST(EncoderRoadTest, ExistingOutputIsReplacedNotAppendedTo) {
  test::TempDir dir;
  const std::filesystem::path input = dir.WriteFile("snap.txt", BytesOf("A"));
  const std::filesystem::path output = dir.WriteFile("snap.txt.zlib", Bytes(100000, 0x55));
  EncodeFile(input, output);
  EXPECT_EQ(DecodeOutput(test::ReadWholeFile(output)), BytesOf("A"));
}

// Large outputs are written in several pieces: every byte must land once, in
// order, and a longer old file must not leave its tail behind.
TEST(EncoderRoadTest, SaveWritesALargeStreamWholeOverALongerFile) {
  test::TempDir dir;
  const Bytes content = test::RandomBytes((std::size_t{17} << 20) + 12345, 7);
  const std::filesystem::path output =
      dir.WriteFile("large.zlib", Bytes(content.size() + 4096, 0x55));
  MemoryStream stream;
  stream.WriteExact(content.data(), static_cast<std::int32_t>(content.size()));
  SaveStreamToFile(stream, test::TextOf(output));
  EXPECT_TRUE(test::ReadWholeFile(output) == content);
}

TEST(EncoderRoadTest, OutputInAMissingFolderRaisesCreateErrorWithTheQuotedFullPath) {
  test::TempDir dir;
  const std::filesystem::path output = dir.Path() / "no-such-folder" / "snap.txt.zlib";
  MemoryStream text;
  text.WriteExact("\n", 1);
  MemoryStream compressed;
  const auto caught =
      test::CatchFailure([&] { CompressAndSave(text, compressed, test::TextOf(output)); });
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->className, "EFCreateError");
  const Text head = u"Datei \"" + test::TextOf(output) + u"\" kann nicht erstellt werden. ";
  ASSERT_EQ(caught->message.substr(0, head.size()), head) << test::Utf8(caught->message);
  const Text osText = caught->message.substr(head.size());
  EXPECT_FALSE(osText.empty());
  EXPECT_NE(osText.back(), u'.');
  EXPECT_GT(osText.back(), u' ');
  EXPECT_FALSE(std::filesystem::exists(output.parent_path()));
}

}  // namespace
}  // namespace kelmora
