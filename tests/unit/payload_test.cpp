#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/memory_stream.h"
#include "core/messages.h"
#include "encoder/input_file.h"
#include "encoder/payload.h"
#include "test_support.h"

namespace kelmora {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Contents;
using test::Fill;
using test::RaisesFailure;

constexpr int kWalkFails = -1;
constexpr int kMarkFails = -1;

struct PayloadCase {
  const char* name;
  Bytes file;
  int payloadEnd;    // kWalkFails: the walk finds nothing but line ends
  int payloadStart;  // kMarkFails: the byte-order-mark rule reads short
};

const PayloadCase kPayloadCases[] = {
    {"empty file", {}, kWalkFails, 0},
    {"one LF", {0x0A}, kWalkFails, 0},
    {"one CR", {0x0D}, kWalkFails, 0},
    {"line ends only", {0x0D, 0x0A, 0x0D, 0x0D, 0x0A, 0x0A}, kWalkFails, 0},
    {"AB CR LF", {'A', 'B', 0x0D, 0x0A}, 2, 0},
    {"CR LF AB", {0x0D, 0x0A, 'A', 'B'}, 4, 0},
    {"A CR B LF", {'A', 0x0D, 'B', 0x0A}, 3, 0},
    {"A CR CR LF LF CR", {'A', 0x0D, 0x0D, 0x0A, 0x0A, 0x0D}, 1, 0},
    {"A", {'A'}, 1, 0},
    {"EF", {0xEF}, 1, kMarkFails},
    {"EF LF", {0xEF, 0x0A}, 1, kMarkFails},
    {"EF A", {0xEF, 'A'}, 2, kMarkFails},
    {"EF BB BF", {0xEF, 0xBB, 0xBF}, 3, 3},
    {"EF BB BF CR LF", {0xEF, 0xBB, 0xBF, 0x0D, 0x0A}, 3, 3},
    {"EF CR LF", {0xEF, 0x0D, 0x0A}, 1, 3},
    {"EF A LF", {0xEF, 'A', 0x0A}, 2, 3},
    {"EF ABC", {0xEF, 'A', 'B', 'C'}, 4, 3},
    {"EF 00 41", {0xEF, 0x00, 0x41, 'x'}, 4, 3},
    {"A EF BB BF", {'A', 0xEF, 0xBB, 0xBF}, 4, 0},
    {"FF FE", {0xFF, 0xFE, 'x', 0}, 4, 0},
    {"FE FF", {0xFE, 0xFF, 0, 'x'}, 4, 0},
    {"BB BF", {0xBB, 0xBF, 'x'}, 3, 0},
    {"LF inside, NUL last", {'x', 0x0A, 'y', 0x00}, 4, 0},
};

TEST(PayloadTest, FindPayloadEndWalksBackOverTrailingLineEnds) {
  for (const PayloadCase& c : kPayloadCases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream;
    Fill(stream, c.file);
    stream.SetPosition(-3);  // the walk does not depend on where it starts
    if (c.payloadEnd == kWalkFails) {
      EXPECT_TRUE(
          RaisesFailure([&] { FindPayloadEnd(stream); }, "EReadError", u"Stream-Lesefehler"));
    } else {
      EXPECT_EQ(FindPayloadEnd(stream), c.payloadEnd);
    }
    EXPECT_EQ(Contents(stream), c.file);
  }
}

TEST(PayloadTest, SkipByteOrderMarkLeavesThePositionAtThePayloadStart) {
  for (const PayloadCase& c : kPayloadCases) {
    if (c.payloadEnd == kWalkFails) continue;  // the run never gets that far
    SCOPED_TRACE(c.name);
    MemoryStream stream;
    Fill(stream, c.file);
    FindPayloadEnd(stream);  // leaves the position wherever it likes
    if (c.payloadStart == kMarkFails) {
      EXPECT_TRUE(
          RaisesFailure([&] { SkipByteOrderMark(stream); }, "EReadError", u"Stream-Lesefehler"));
    } else {
      SkipByteOrderMark(stream);
      EXPECT_EQ(stream.Position(), c.payloadStart);
    }
    EXPECT_EQ(Contents(stream), c.file);
  }
}

TEST(PayloadTest, LoadInputFileReadsEveryByte) {
  test::TempDir dir;
  Bytes allValues(256);
  for (std::size_t i = 0; i < allValues.size(); ++i) allValues[i] = static_cast<std::uint8_t>(i);
  struct Case {
    const char* name;
    Bytes content;
    std::int32_t capacity;
  };
  const Case cases[] = {
      {"empty.txt", {}, 0},
      {"one.txt", {0xEF}, 8192},
      {"crlf.txt", BytesOf("line\r\n\r\n"), 8192},
      {"all-values.bin", allValues, 8192},
      {"granule.bin", test::RandomBytes(8192, 5), 8192},
      {"larger.bin", test::RandomBytes(300001, 6), 303104},
      // From 1 MiB on the file is read in two halves at once.
      {"halves.bin", test::RandomBytes((1u << 20) + 8191, 7), (1 << 20) + 8192},
      {"odd-halves.bin", test::RandomBytes((3u << 20) + 1, 8), (3 << 20) + 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir.WriteFile(c.name, c.content);
    MemoryStream stream;
    LoadInputFile(test::TextOf(file), stream);
    EXPECT_EQ(Contents(stream), c.content);
    EXPECT_EQ(stream.Capacity(), c.capacity);  // one buffer of the rounded size
    EXPECT_EQ(stream.Position(), 0);
    // The file was closed again: it can be replaced.
    std::filesystem::remove(file);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST(PayloadTest, LoadInputFileOfAMissingFileNamesItsFullPath) {
  test::TempDir dir;
  const std::filesystem::path missing = dir.Path() / "no-such-snapshot.txt";
  const Text full = test::TextOf(missing);
  MemoryStream stream;
  const auto caught = test::CatchFailure([&] { LoadInputFile(full, stream); });
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->className, "EFOpenError");
  const Text head = u"Datei " + full + u" kann nicht geöffnet werden. ";
  ASSERT_EQ(caught->message.substr(0, head.size()), head) << test::Utf8(caught->message);
  const Text osText = caught->message.substr(head.size());
  EXPECT_FALSE(osText.empty());
  EXPECT_NE(osText.back(), u'.');
  EXPECT_GT(osText.back(), u' ');
  EXPECT_EQ(stream.Size(), 0);
}

TEST(PayloadTest, LoadInputFileRefusesEmptyNamesAndFolders) {
  test::TempDir dir;
  MemoryStream stream;
  auto empty = test::CatchFailure([&] { LoadInputFile(u"", stream); });
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->className, "EFOpenError");
  EXPECT_EQ(empty->message.rfind(u"Datei  kann nicht geöffnet werden. ", 0), 0u)
      << test::Utf8(empty->message);

  const Text folder = test::TextOf(dir.Path());
  auto onFolder = test::CatchFailure([&] { LoadInputFile(folder, stream); });
  ASSERT_TRUE(onFolder.has_value());
  EXPECT_EQ(onFolder->className, "EFOpenError");
  EXPECT_EQ(onFolder->message.rfind(u"Datei " + folder + u" kann nicht geöffnet werden. ", 0), 0u)
      << test::Utf8(onFolder->message);
  EXPECT_EQ(stream.Size(), 0);
}

}  // namespace
}  // namespace kelmora
