#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "encoder/compressed_output.h"
#include "encoder/compression_stream.h"
#include "reference_codecs.h"
#include "test_support.h"

namespace kelmora {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Contents;
using test::Fill;
using test::Inflate;
using test::RaisesFailure;

constexpr std::int32_t kBuffer = 65536;

// Text shaped like the encoder's: Base64 characters in lines of 60.
Bytes Base64LikeText(std::size_t size, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> pick(0, 63);
  Bytes text(size);
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = i % 61 == 60 || i + 1 == size
                  ? '\n'
                  : static_cast<std::uint8_t>(test::kBase64Alphabet[pick(engine)]);
  }
  return text;
}

Bytes Compressed(const Bytes& text) {
  MemoryStream in;
  Fill(in, text);
  in.SetPosition(in.Size());  // CompressText starts from the beginning by itself
  MemoryStream out;
  CompressText(in, out);
  EXPECT_EQ(Contents(in), text);
  return Contents(out);
}

void ExpectZlibStreamOf(const Bytes& compressed, const Bytes& text, std::uint8_t flagByte) {
  ASSERT_GE(compressed.size(), 6u);
  EXPECT_EQ(compressed[0], 0x78);
  EXPECT_EQ(compressed[1], flagByte);
  const std::uint32_t adler = test::Adler32(text);
  const Bytes trailer(compressed.end() - 4, compressed.end());
  EXPECT_EQ(trailer,
            (Bytes{static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                   static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)}));
  EXPECT_EQ(Inflate(compressed), text);
}

TEST(CompressTextTest, TextOfAnEmptyPayloadGivesNineKnownBytes) {
  EXPECT_EQ(Compressed(BytesOf("\n")),
            (Bytes{0x78, 0x9C, 0xE3, 0x02, 0x00, 0x00, 0x0B, 0x00, 0x0B}));
}

TEST(CompressTextTest, OneZlibStreamWhateverTheSize) {
  // Around the 61,440-byte copy piece and the 64 KiB output buffer, and far beyond.
  const std::size_t sizes[] = {1,     2,     61439,  61440,  61441,          65535,
                               65536, 65537, 122880, 122881, (3u << 20) + 17};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const Bytes text = Base64LikeText(size, static_cast<std::uint32_t>(size));
    ExpectZlibStreamOf(Compressed(text), text, 0x9C);
    // Incompressible bytes fill many output buffers while writing.
    const Bytes noise = test::RandomBytes(size, static_cast<std::uint32_t>(size) + 1);
    ExpectZlibStreamOf(Compressed(noise), noise, 0x9C);
  }
}

TEST(CompressionStreamTest, LevelsShowInTheHeader) {
  const std::pair<CompressionLevel, std::uint8_t> cases[] = {
      {CompressionLevel::None, 0x01},
      {CompressionLevel::Fastest, 0x01},
      {CompressionLevel::Default, 0x9C},
      {CompressionLevel::Best, 0xDA},
  };
  const Bytes text = Base64LikeText(150000, 42);
  for (const auto& [level, flagByte] : cases) {
    SCOPED_TRACE(static_cast<int>(level));
    MemoryStream out;
    {
      CompressionStream stream(out, level);
      stream.Write(text.data(), static_cast<std::int32_t>(text.size()));
      stream.Finish();
    }
    ExpectZlibStreamOf(Contents(out), text, flagByte);
  }
}

TEST(CompressionStreamTest, RefusesReadingMovingAndSize) {
  MemoryStream out;
  CompressionStream stream(out, CompressionLevel::Default);
  stream.Write("abc", 3);
  const std::function<void()> refused[] = {
      [&] {
        char buffer[4];
        stream.Read(buffer, 4);
      },
      [&] {
        char buffer[1];
        stream.Read(buffer, 0);
      },
      [&] { stream.Seek(1, SeekOrigin::Current); },
      [&] { stream.Seek(-1, SeekOrigin::Current); },
      [&] { stream.Seek(0, SeekOrigin::Begin); },
      [&] { stream.Seek(3, SeekOrigin::Begin); },
      [&] { stream.Seek(0, SeekOrigin::End); },
      [&] { stream.Size(); },
  };
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    EXPECT_TRUE(RaisesFailure(refused[i], "EZCompressionError", u"Invalid ZStream operation!"))
        << "operation " << i;
  }
  // Refusals do not disturb the stream.
  stream.Write("def", 3);
  stream.Finish();
  EXPECT_EQ(Inflate(Contents(out)), BytesOf("abcdef"));
}

TEST(CompressionStreamTest, PositionIsTheNumberOfBytesWrittenSoFar) {
  MemoryStream out;
  CompressionStream stream(out, CompressionLevel::Default);
  EXPECT_EQ(stream.Seek(0, SeekOrigin::Current), 0);
  const Bytes text = test::RandomBytes(200000, 8);
  EXPECT_EQ(stream.Write(text.data(), 10), 10);
  EXPECT_EQ(stream.Seek(0, SeekOrigin::Current), 10);
  EXPECT_EQ(stream.Write(text.data() + 10, 199990), 199990);
  EXPECT_EQ(stream.Seek(0, SeekOrigin::Current), 200000);
  EXPECT_EQ(stream.Write(text.data(), 0), 0);
  EXPECT_EQ(stream.Seek(0, SeekOrigin::Current), 200000);
  stream.Finish();
}

TEST(CompressionStreamTest, ListenerHearsOfEachFullBufferWhileWriting) {
  const Bytes prefix = BytesOf("PREFIX");
  MemoryStream out;
  out.WriteExact(prefix.data(), static_cast<std::int32_t>(prefix.size()));
  std::vector<std::int32_t> sizesSeen;
  const Bytes text = test::RandomBytes(1 << 20, 9);
  {
    CompressionStream stream(out, CompressionLevel::Default);
    stream.SetProgressListener([&](CompressionStream& reporting) {
      EXPECT_EQ(&reporting, &stream);
      sizesSeen.push_back(out.Size());
    });
    for (std::size_t done = 0; done < text.size(); done += 61440) {
      const auto piece =
          static_cast<std::int32_t>(std::min<std::size_t>(61440, text.size() - done));
      stream.Write(text.data() + done, piece);
    }
    // Every append so far was one full buffer, each followed by one call.
    ASSERT_FALSE(sizesSeen.empty());
    EXPECT_EQ(out.Size(), static_cast<std::int32_t>(prefix.size()) +
                              static_cast<std::int32_t>(sizesSeen.size()) * kBuffer);
    for (std::size_t i = 0; i < sizesSeen.size(); ++i) {
      EXPECT_EQ(sizesSeen[i], static_cast<std::int32_t>(prefix.size() + (i + 1) * kBuffer));
    }
    // Incompressible input cannot stay inside zlib for long.
    EXPECT_GE(static_cast<std::int64_t>(sizesSeen.size()) * kBuffer,
              static_cast<std::int64_t>(text.size()) - 4 * std::int64_t{kBuffer});
    const std::size_t callsBeforeFinish = sizesSeen.size();
    stream.Finish();
    EXPECT_EQ(sizesSeen.size(), callsBeforeFinish);  // the finish reports nothing
  }
  const Bytes all = Contents(out);
  ASSERT_EQ(Bytes(all.begin(), all.begin() + 6), prefix);
  EXPECT_EQ(Inflate(Bytes(all.begin() + 6, all.end())), text);
}

TEST(CompressionStreamTest, TargetPositionIsRestoredBeforeEachAppend) {
  // Someone moving the target between writes does not make the compressed
  // bytes land elsewhere.
  MemoryStream out;
  out.WriteExact("HEAD", 4);
  const Bytes text = test::RandomBytes(300000, 10);
  {
    CompressionStream stream(out, CompressionLevel::Fastest);
    for (std::size_t done = 0; done < text.size(); done += 50000) {
      out.SetPosition(1);
      stream.Write(text.data() + done, 50000);
    }
    out.SetPosition(0);
    stream.Finish();
  }
  const Bytes all = Contents(out);
  ASSERT_EQ(Bytes(all.begin(), all.begin() + 4), BytesOf("HEAD"));
  EXPECT_EQ(Inflate(Bytes(all.begin() + 4, all.end())), text);
  EXPECT_EQ(out.Position(), out.Size());
}

TEST(CompressionStreamTest, ReleasedUnfinishedKeepsOnlyWholeBuffers) {
  MemoryStream out;
  const Bytes text = test::RandomBytes(300000, 12);
  {
    CompressionStream stream(out, CompressionLevel::Default);
    stream.Write(text.data(), static_cast<std::int32_t>(text.size()));
  }  // zlib's state is ended here all the same; the sanitizers see a leak otherwise
  EXPECT_GT(out.Size(), 0);
  EXPECT_EQ(out.Size() % kBuffer, 0);
}

}  // namespace
}  // namespace kelmora
