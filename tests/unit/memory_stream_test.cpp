#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "test_support.h"

namespace kelmora {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Contents;
using test::Fill;
using test::RaisesFailure;

constexpr std::int32_t kGranule = 8192;
constexpr std::int64_t kLargestCapacity = 2147475456;  // 2^31 - 8192

struct ReadCase {
  std::int32_t position;
  std::int32_t count;
  std::string delivered;
  std::int32_t positionAfter;
};

TEST(MemoryStreamTest, ReadDeliversOnlyBytesBetweenPositionAndEnd) {
  const ReadCase cases[] = {
      {0, 6, "ABCDEF", 6},
      {2, 2, "CD", 4},
      {4, 10, "EF", 6},
      {5, 1, "F", 6},
      {0, 0, "", 0},
      {6, 1, "", 6},
      {100, 3, "", 100},
      {-1, 3, "", -1},
      {INT32_MIN, 2, "", INT32_MIN},
      {INT32_MAX, 1, "", INT32_MAX},
  };
  MemoryStream stream;
  Fill(stream, BytesOf("ABCDEF"));
  for (const ReadCase& c : cases) {
    SCOPED_TRACE("position " + std::to_string(c.position) + ", count " + std::to_string(c.count));
    stream.SetPosition(c.position);
    EXPECT_EQ(stream.Position(), c.position);  // any position is accepted
    std::string buffer(16, '\0');
    const std::int32_t got = stream.Read(buffer.data(), c.count);
    EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(got < 0 ? 0 : got)), c.delivered);
    EXPECT_EQ(stream.Position(), c.positionAfter);
    EXPECT_EQ(stream.Size(), 6);
  }
}

TEST(MemoryStreamTest, ReadExactRaisesReadErrorWhenShort) {
  struct Case {
    std::int32_t size;
    std::int32_t position;
    std::int32_t count;
  };
  const Case cases[] = {{6, 4, 3}, {6, 6, 1}, {6, -1, 1}, {6, 7, 1}, {0, 0, 1}, {1, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", position " + std::to_string(c.position) +
                 ", count " + std::to_string(c.count));
    MemoryStream stream;
    Fill(stream, Bytes(static_cast<std::size_t>(c.size), 0x55));
    stream.SetPosition(c.position);
    char buffer[8];
    EXPECT_TRUE(RaisesFailure([&] { stream.ReadExact(buffer, c.count); }, "EReadError",
                              u"Stream-Lesefehler"));
  }
}

TEST(MemoryStreamTest, ReadExactOfZeroBytesNeverFails) {
  MemoryStream stream;
  for (const std::int32_t position : {0, -1, 5, INT32_MAX}) {
    stream.SetPosition(position);
    EXPECT_NO_THROW(stream.ReadExact(nullptr, 0));
    EXPECT_EQ(stream.Position(), position);
  }
}

TEST(MemoryStreamTest, WriteStoresAtPositionRaisesSizeAndMovesPosition) {
  MemoryStream stream;
  stream.WriteExact("abc", 3);
  EXPECT_EQ(Contents(stream), BytesOf("abc"));
  EXPECT_EQ(stream.Position(), 3);

  stream.SetPosition(1);
  stream.WriteExact("XYZW", 4);  // overwrites two bytes, appends two
  EXPECT_EQ(Contents(stream), BytesOf("aXYZW"));
  EXPECT_EQ(stream.Position(), 5);

  stream.SetPosition(0);
  stream.WriteExact("q", 1);  // inside: the size stays
  EXPECT_EQ(Contents(stream), BytesOf("qXYZW"));
  EXPECT_EQ(stream.Position(), 1);

  stream.SetPosition(20000);  // past the end: the size becomes the write's end
  stream.WriteExact("z", 1);
  EXPECT_EQ(stream.Size(), 20001);
  EXPECT_EQ(stream.Position(), 20001);
  EXPECT_EQ(stream.Data()[20000], 'z');
  EXPECT_EQ(Bytes(stream.Data(), stream.Data() + 5), BytesOf("qXYZW"));
  EXPECT_EQ(stream.Capacity(), 3 * kGranule);
}

TEST(MemoryStreamTest, WriteOfZeroBytesNeverFailsAndChangesNothing) {
  MemoryStream stream;
  Fill(stream, BytesOf("abc"));
  for (const std::int32_t position : {0, 3, 10, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(position);
    stream.SetPosition(position);
    EXPECT_NO_THROW(stream.WriteExact(nullptr, 0));
    EXPECT_EQ(stream.Position(), position);
    EXPECT_EQ(Contents(stream), BytesOf("abc"));
  }
}

TEST(MemoryStreamTest, WriteInPlaceReservesBytesLikeAWrite) {
  MemoryStream stream;
  Fill(stream, BytesOf("0123456789"));
  stream.SetPosition(8);
  std::uint8_t* room = stream.WriteInPlace(5);
  EXPECT_EQ(room, stream.Data() + 8);
  EXPECT_EQ(stream.Size(), 13);
  EXPECT_EQ(stream.Position(), 13);
  for (int i = 0; i < 5; ++i) room[i] = static_cast<std::uint8_t>('a' + i);
  EXPECT_EQ(Contents(stream), BytesOf("01234567abcde"));
}

TEST(MemoryStreamTest, CapacityIsTheSizeRoundedUpToTheGranule) {
  struct Case {
    std::int64_t size;
    std::int32_t capacity;
  };
  const Case cases[] = {{0, 0},        {1, kGranule},    {8191, kGranule}, {8192, kGranule},
                        {8193, 16384}, {100000, 106496}, {16384, 16384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    MemoryStream stream;
    stream.SetSize(c.size);
    EXPECT_EQ(stream.Size(), c.size);
    EXPECT_EQ(stream.Capacity(), c.capacity);
    EXPECT_EQ(stream.Data() == nullptr, c.capacity == 0);
  }
}

TEST(MemoryStreamTest, SetSizeKeepsTheBytesItStillHolds) {
  MemoryStream stream;
  const Bytes original = test::RandomBytes(20000, 7);
  Fill(stream, original);
  stream.SetSize(9000);
  EXPECT_EQ(stream.Capacity(), 2 * kGranule);
  EXPECT_EQ(Contents(stream), Bytes(original.begin(), original.begin() + 9000));
  stream.SetSize(0);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Capacity(), 0);
}

TEST(MemoryStreamTest, SizeBeyondTheLargestCapacityRaisesStreamErrorAndKeepsTheStream) {
  const std::int64_t sizes[] = {kLargestCapacity + 1,
                                INT32_MAX,
                                std::int64_t{1} << 31,
                                (std::int64_t{1} << 32) - 1,
                                std::int64_t{1} << 32,
                                -1,
                                INT64_MIN};
  for (const bool holdsMemory : {false, true}) {
    for (const std::int64_t size : sizes) {
      SCOPED_TRACE(std::to_string(size) + (holdsMemory ? " (stream holds bytes)" : " (empty)"));
      MemoryStream stream;
      if (holdsMemory) Fill(stream, BytesOf("abc"));
      stream.SetPosition(2);
      EXPECT_TRUE(
          RaisesFailure([&] { stream.SetSize(size); }, "EStreamError",
                        u"Expandieren des Speicher-Stream wegen Speichermangel nicht möglich"));
      EXPECT_EQ(Contents(stream), holdsMemory ? BytesOf("abc") : Bytes());
      EXPECT_EQ(stream.Capacity(), holdsMemory ? kGranule : 0);
      EXPECT_EQ(stream.Position(), 2);
    }
  }
}

TEST(MemoryStreamTest, TheLargestCapacityIsNotRefusedAsTooLarge) {
  // The heap may refuse 2 GiB, which is EOutOfMemory; the size itself is valid.
  MemoryStream stream;
  const auto caught = test::CatchFailure([&] { stream.SetSize(kLargestCapacity); });
  if (caught) {
    EXPECT_EQ(caught->className, "EOutOfMemory");
    EXPECT_EQ(stream.Size(), 0);
  } else {
    EXPECT_EQ(stream.Size(), kLargestCapacity);
    EXPECT_EQ(stream.Capacity(), kLargestCapacity);
  }
  stream.Clear();
}

TEST(MemoryStreamTest, WriteThatCannotBeTakenLeavesTheStreamAsItWas) {
  struct Case {
    std::int32_t position;
    std::int32_t count;
    std::vector<std::string> allowedKinds;
  };
  const Case cases[] = {
      // The end would lie beyond 2^31 - 1: nothing is taken.
      {INT32_MAX, 1, {"EWriteError"}},
      {INT32_MAX - 3, 8, {"EWriteError"}},
      {1, INT32_MAX, {"EWriteError"}},
      // Nothing can be stored before the start.
      {-1, 1, {"EWriteError"}},
      {INT32_MIN, 4, {"EWriteError"}},
      // The end fits a signed 32-bit size, but no capacity can hold it.
      {INT32_MAX - 1, 1, {"EStreamError", "EOutOfMemory"}},
      {static_cast<std::int32_t>(kLargestCapacity), 1, {"EStreamError", "EOutOfMemory"}},
  };
  const Bytes source(16, 0xAB);
  for (const Case& c : cases) {
    SCOPED_TRACE("position " + std::to_string(c.position) + ", count " + std::to_string(c.count));
    MemoryStream stream;
    Fill(stream, BytesOf("abc"));
    stream.SetPosition(c.position);
    const auto caught = test::CatchFailure([&] {
      if (c.count <= 16) {
        stream.WriteExact(source.data(), c.count);
      } else {
        stream.WriteInPlace(c.count);
      }
    });
    ASSERT_TRUE(caught.has_value());
    EXPECT_NE(std::find(c.allowedKinds.begin(), c.allowedKinds.end(), caught->className),
              c.allowedKinds.end())
        << caught->className;
    if (caught->className == "EWriteError") {
      EXPECT_EQ(caught->message, u"Stream-Schreibfehler");
    }
    EXPECT_EQ(Contents(stream), BytesOf("abc"));
    EXPECT_EQ(stream.Capacity(), kGranule);
    EXPECT_EQ(stream.Position(), c.position);
  }
}

TEST(MemoryStreamTest, ClearReleasesEverything) {
  MemoryStream stream;
  Fill(stream, test::RandomBytes(50000, 1));
  stream.SetPosition(123);
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(stream.Capacity(), 0);
  EXPECT_EQ(stream.Data(), nullptr);
  stream.WriteExact("x", 1);  // still usable
  EXPECT_EQ(Contents(stream), BytesOf("x"));
}

TEST(MemoryStreamTest, ManySmallAppendsReallocateRarely) {
  // Growing by one granule at a time would copy the whole buffer once per
  // 8 KiB appended, which is quadratic in the final size. The capacity must
  // grow geometrically instead, while still in whole granules.
  constexpr std::int32_t kTarget = 8 << 20;
  const Bytes piece = test::RandomBytes(100, 3);
  MemoryStream stream;
  int capacityChanges = 0;
  std::int32_t capacity = 0;
  while (stream.Size() < kTarget) {
    stream.WriteExact(piece.data(), static_cast<std::int32_t>(piece.size()));
    if (stream.Capacity() != capacity) {
      ++capacityChanges;
      capacity = stream.Capacity();
      ASSERT_EQ(capacity % kGranule, 0);
      ASSERT_GE(capacity, stream.Size());
    }
  }
  EXPECT_LT(capacityChanges, 100);  // one granule at a time would take 1024
  // Growth keeps what was written.
  for (std::int32_t at = 0; at < stream.Size(); at += 100 * 997) {
    ASSERT_EQ(Bytes(stream.Data() + at, stream.Data() + at + 100), piece) << at;
  }
}

}  // namespace
}  // namespace kelmora
