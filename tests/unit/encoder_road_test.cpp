#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "encoder/compressed_output.h"
#include "encoder/encoder_road.h"
#include "encoder/output_file.h"
#include "reference_codecs.h"
#include "test_support.h"
#include "tests/build_key.h"

namespace kelmora {
namespace {

using test::Bytes;
using test::BytesOf;

// The road's work as seen from outside: each stage with the sizes of the two
// streams after it, and the count of trailing line ends where it comes.
class RoadLog : public RoadObserver {
 public:
  struct Entry {
    std::string what;
    std::int32_t first;
    std::int32_t second;
    bool operator==(const Entry&) const = default;
  };

  void TrailingLineEndsFound(std::int64_t trailingCount) override {
    entries.push_back({"trailing " + std::to_string(trailingCount), -1, -1});
  }
  void StageDone(RoadStage stage, const MemoryStream& first, const MemoryStream& second) override {
    static const char* const kNames[] = {"Load",         "PayloadEnd", "ByteOrderMark",  "Scramble",
                                         "ReleaseInput", "Base64",     "ReleasePayload", "Compress",
                                         "ReleaseText",  "Save",       "ReleaseOutput"};
    entries.push_back({kNames[static_cast<int>(stage)], first.Size(), second.Size()});
  }

  std::vector<Entry> entries;
};

void PrintTo(const RoadLog::Entry& entry, std::ostream* out) {
  *out << entry.what << " " << entry.first << "/" << entry.second;
}

void EncodeFile(const std::filesystem::path& input) {
  RoadObserver quiet;
  kelmora::EncodeFile(test::TextOf(input), quiet);
}

// Undoes every stage with the independent decoders and the configured key.
Bytes DecodeOutput(const Bytes& file) {
  std::string text;
  for (const std::uint8_t c : test::Inflate(file)) {
    if (c != '\n') text += static_cast<char>(c);
  }
  Bytes payload = test::Base64Decode(text);
  const auto key = test::kBuildKey;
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
    EncodeFile(input);
    const Bytes written = test::ReadWholeFile(output);
    EXPECT_EQ(DecodeOutput(written), c.payload);
    EXPECT_EQ(test::ReadWholeFile(input), c.file);  // the input is left alone
  }
  // An empty payload still makes a complete file: the text of one line feed.
  EXPECT_EQ(test::ReadWholeFile(dir.Path() / "empty-payload.txt.zlib"),
            (Bytes{0x78, 0x9C, 0xE3, 0x02, 0x00, 0x00, 0x0B, 0x00, 0x0B}));
}

// The stages come in their order, and no more than two forms of the data are
// held at any time: the file, then the payload beside it, the payload and its
// text, the text and its compressed form.
TEST(EncoderRoadTest, StagesComeInOrderWithAtMostTwoFormsHeld) {
  test::TempDir dir;
  // 3 + 8 + 3 bytes; the 8-byte payload makes 12 Base64 characters and a
  // final line feed.
  const std::filesystem::path input = dir.WriteFile("snap.txt", BytesOf("\xEF\xBB\xBF"
                                                                        "Kelmora!\r\n\r"));
  RoadLog log;
  kelmora::EncodeFile(test::TextOf(input), log);
  const auto compressed =
      static_cast<std::int32_t>(test::ReadWholeFile(dir.Path() / "snap.txt.zlib").size());
  const std::vector<RoadLog::Entry> expected = {
      {"Load", 14, 0},
      {"PayloadEnd", 14, 0},
      {"trailing 3", -1, -1},
      {"ByteOrderMark", 14, 0},
      {"Scramble", 14, 8},
      {"ReleaseInput", 0, 8},
      {"Base64", 13, 8},
      {"ReleasePayload", 13, 0},
      {"Compress", 13, compressed},
      {"ReleaseText", 0, compressed},
      {"Save", 0, compressed},
      {"ReleaseOutput", 0, 0},
  };
  EXPECT_EQ(log.entries, expected);
}

// A failing stage ends the road: nothing after it runs, nothing is saved.
TEST(EncoderRoadTest, FailureStopsTheRoadAtItsStage) {
  test::TempDir dir;
  const std::filesystem::path input = dir.WriteFile("ends.txt", BytesOf("\r\n\r\n"));
  RoadLog log;
  const auto caught = test::CatchFailure([&] { kelmora::EncodeFile(test::TextOf(input), log); });
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->className, "EReadError");
  EXPECT_EQ(log.entries, (std::vector<RoadLog::Entry>{{"Load", 4, 0}}));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "ends.txt.zlib"));
}

TEST(EncoderRoadTest, ExistingOutputIsReplacedNotAppendedTo) {
  test::TempDir dir;
  const std::filesystem::path input = dir.WriteFile("snap.txt", BytesOf("A"));
  const std::filesystem::path output = dir.WriteFile("snap.txt.zlib", Bytes(100000, 0x55));
  EncodeFile(input);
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
  MemoryStream compressed;
  compressed.WriteExact("x", 1);
  const auto caught =
      test::CatchFailure([&] { SaveStreamToFile(compressed, test::TextOf(output)); });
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
