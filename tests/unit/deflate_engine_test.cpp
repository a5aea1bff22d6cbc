#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "encoder/deflate_engine.h"

namespace kelmora::deflate {
namespace {

using Bytes = std::vector<std::uint8_t>;

// zlib itself at its default level, raw, fed in pieces of feedPiece bytes
// and finished as the encoder does.
Bytes ZlibDeflate(const Bytes& text, std::uint32_t feedPiece) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  Bytes out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  for (std::size_t done = 0; done < text.size();) {
    const std::size_t piece = std::min<std::size_t>(feedPiece, text.size() - done);
    stream.next_in = text.data() + done;
    stream.avail_in = static_cast<uInt>(piece);
    while (stream.avail_in > 0) EXPECT_EQ(::deflate(&stream, Z_NO_FLUSH), Z_OK);
    done += piece;
  }
  stream.next_in = nullptr;
  stream.avail_in = 0;
  EXPECT_EQ(::deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct Setting {
  const char* name = "";
  EngineOptions options;
};

// One thread, its parser going on from round to round; tiny pieces on
// several threads, crossing a boundary every KiB; an overlap too short to
// agree in, so that the one-thread fall-back runs; the production sizes;
// tiny pieces on two threads, where every other boundary is joined, not
// every third.
const Setting kSettings[] = {
    {"one thread", {1, 1024, 1024, 61440}},
    {"tiny pieces", {3, 1024, 1024, 61440}},
    {"no agreement", {2, 1024, 1, 61440}},
    {"production", {2, EngineOptions{}.pieceSize, EngineOptions{}.overlap, 61440}},
    {"tiny pieces, two threads", {2, 1024, 1024, 61440}},
};

void ExpectSameAsZlib(const Bytes& text, const std::string& label, std::uint32_t feedPiece = 61440,
                      EngineReport* firstReport = nullptr) {
  const Bytes expected = ZlibDeflate(text, feedPiece);
  for (const Setting& setting : kSettings) {
    EngineOptions options = setting.options;
    options.feedPiece = feedPiece;
    Bytes actual;
    EngineReport report;
    const bool exact = DeflateExactly(
        text.data(), static_cast<std::uint32_t>(text.size()), options,
        [&](const std::uint8_t* bytes, std::size_t count) {
          actual.insert(actual.end(), bytes, bytes + count);
        },
        &report);
    ASSERT_TRUE(exact) << label << ", " << setting.name;
    if (actual != expected) {
      const auto diverge =
          std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
      FAIL() << label << ", " << setting.name << ": " << actual.size() << " bytes against "
             << expected.size() << ", first difference at byte "
             << (diverge.first - actual.begin());
    }
    if (firstReport != nullptr && &setting == &kSettings[2]) *firstReport = report;
  }
}

Bytes RandomBytes(std::size_t size, std::uint32_t seed, int alphabet = 256) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> pick(0, alphabet - 1);
  Bytes text(size);
  for (auto& byte : text) byte = static_cast<std::uint8_t>(pick(engine));
  return text;
}

// Base64 characters in lines of 60, as the encoder compresses them.
Bytes Base64Text(std::size_t size, std::uint32_t seed) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> pick(0, 63);
  Bytes text(size);
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = i % 61 == 60 ? '\n' : static_cast<std::uint8_t>(kAlphabet[pick(engine)]);
  }
  return text;
}

// Base64 of a payload that repeats itself with changes here and there,
// like a snapshot with many similar records.
Bytes RecordLikeText(std::size_t size, std::uint32_t seed) {
  Bytes text = Base64Text(size, seed);
  std::mt19937 engine(seed + 1);
  std::uniform_int_distribution<std::size_t> where(0, 4000);
  for (std::size_t i = 4096; i < size; ++i) {
    if (where(engine) != 0) text[i] = text[i - 3050];
  }
  return text;
}

TEST(DeflateEngineTest, ShortTextsAndRunsOfOneByte) {
  ExpectSameAsZlib({}, "empty");
  ExpectSameAsZlib({'x'}, "one byte");
  for (std::size_t length = 2; length <= 300; ++length) {
    ExpectSameAsZlib(Bytes(length, 'a'), "run of " + std::to_string(length));
  }
}

TEST(DeflateEngineTest, PeriodicTexts) {
  for (std::size_t period = 1; period <= 300; ++period) {
    const Bytes unit = RandomBytes(period, static_cast<std::uint32_t>(period));
    Bytes text(5000);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = unit[i % period];
    ExpectSameAsZlib(text, "period " + std::to_string(period));
  }
}

TEST(DeflateEngineTest, LongRunsAcrossPieceBoundaries) {
  Bytes text = Base64Text(200000, 7);
  // Runs of 259 to 2000 bytes around many multiples of the tiny pieces.
  for (std::size_t at = 1000, length = 259; at + length < text.size(); at += 3 * 1024 + 17) {
    std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(at), length, 'Q');
    length = length * 7 % 2000 + 259;
  }
  ExpectSameAsZlib(text, "runs");
}

TEST(DeflateEngineTest, TextsAtTheWindowsEdges) {
  // The window slides 32 KiB at a time, at 65,274 bytes into it; the
  // encoder feeds zlib 61,440 bytes a call.
  for (const std::size_t edge : {32768u, 61440u, 65274u, 65536u, 98042u, 122880u}) {
    for (const std::size_t delta : {0u, 1u, 2u, 3u, 130u, 258u, 259u, 262u, 263u}) {
      for (const int sign : {-1, 1}) {
        const std::size_t size = sign < 0 ? edge - delta : edge + delta;
        ExpectSameAsZlib(RecordLikeText(size, static_cast<std::uint32_t>(size)),
                         "record text of " + std::to_string(size));
      }
    }
  }
  // Fed whole, the window slides at other places.
  ExpectSameAsZlib(RecordLikeText(300000, 11), "whole feed", 300000);
}

TEST(DeflateEngineTest, TextsAtBlockEdges) {
  // Random bytes are nearly all literals: a range of lengths around 16,383
  // symbols a block holds one whose last block is empty.
  for (std::size_t size = 16383 - 40; size <= 16383 + 40; ++size) {
    ExpectSameAsZlib(RandomBytes(size, 5), "literals " + std::to_string(size));
  }
  for (std::size_t size = 2 * 16383 - 20; size <= 2 * 16383 + 20; size += 3) {
    ExpectSameAsZlib(RandomBytes(size, 6), "literals " + std::to_string(size));
  }
  // One byte repeated: a literal, then matches of 258; the first size ends
  // a full block with a match, which leaves the last block empty.
  for (const std::size_t size :
       {16382u * 258 + 1, 16383u * 258 + 1, 16383u * 258 + 2, 16383u * 258 + 259}) {
    ExpectSameAsZlib(Bytes(size, 'z'), "matches " + std::to_string(size));
  }
}

TEST(DeflateEngineTest, StoredFixedAndDynamicBlocks) {
  // Random bytes are stored, a short text gets the fixed codes, Base64 its
  // own; mixed, each block chooses for itself.
  ExpectSameAsZlib(RandomBytes(100000, 1), "random");
  ExpectSameAsZlib(Base64Text(100, 2), "short");
  ExpectSameAsZlib(Base64Text(300000, 3), "base64");
  Bytes mixed = RandomBytes(40000, 4);
  const Bytes base64 = Base64Text(60000, 5);
  mixed.insert(mixed.end(), base64.begin(), base64.end());
  mixed.insert(mixed.end(), 50000, 'r');
  const Bytes tail = RandomBytes(70000, 6, 4);
  mixed.insert(mixed.end(), tail.begin(), tail.end());
  ExpectSameAsZlib(mixed, "mixed");
}

TEST(DeflateEngineTest, ThreeByteMatchesAroundTheDistanceLimit) {
  // A three-byte match 4,096 back is taken, one further back is not.
  for (const std::size_t distance : {4094u, 4095u, 4096u, 4097u, 4098u}) {
    Bytes text = RandomBytes(20000, static_cast<std::uint32_t>(distance), 128);
    for (std::size_t at = 100; at + distance + 4 < text.size(); at += distance + 300) {
      text[at] = text[at + distance] = 200;
      text[at + 1] = text[at + distance + 1] = 201;
      text[at + 2] = text[at + distance + 2] = 202;
    }
    ExpectSameAsZlib(text, "distance " + std::to_string(distance));
  }
}

TEST(DeflateEngineTest, TwoLetterTexts) {
  // Every chain is full and matches come in every length, so the lazy
  // match's shorter chain and its skipped search meet the pieces' starts
  // everywhere: a piece may take over from the exact parse only where
  // neither parse has a byte waiting.
  for (std::uint32_t seed = 1; seed <= 16; ++seed) {
    ExpectSameAsZlib(RandomBytes(20000, seed, 2), "two letters, seed " + std::to_string(seed));
  }
}

TEST(DeflateEngineTest, PiecesThatNeverAgreeFallBackToOneThread) {
  EngineReport report;
  ExpectSameAsZlib(RecordLikeText(100000, 9), "record text", 61440, &report);
  EXPECT_GT(report.fallbacks, 0u);
}

// Seven-bit random bytes with one three-byte string of high bytes twice,
// the longest distance apart, the second 100 bytes before the end. Where the
// window's start then slides exactly onto the first, zlib does not see it.
// No other position between them hashes alike (zlib's hash at memory level
// 8: 5 bits a byte over three bytes, 15 bits kept), so the first is the
// newest entry of the second's chain.
Bytes FarTwinText(std::size_t size, std::uint32_t seed) {
  Bytes text = RandomBytes(size, seed, 128);
  const std::size_t second = size - 100;
  const std::size_t first = second - 32506;
  const auto hashAt = [&text](std::size_t at) {
    return ((text[at] << 10) ^ (text[at + 1] << 5) ^ text[at + 2]) & 0x7FFF;
  };
  for (const std::size_t at : {first, second}) {
    text[at] = 200;
    text[at + 1] = 201;
    text[at + 2] = 202;
  }
  const int twin = hashAt(second);
  for (std::size_t at = first + 1; at < second; ++at) {
    while (hashAt(at) == twin && at + 2 < second) text[at + 2] ^= 1;
  }
  return text;
}

TEST(DeflateEngineTest, ALongestDistanceCandidateBehindTheWindowIsLeftToZlib) {
  // The window slides by 32 KiB once its position is 65,274 bytes in: at
  // the end of this text exactly at the second string.
  const Bytes text = FarTwinText(65374, 77);
  for (const Setting& setting : kSettings) {
    EXPECT_FALSE(DeflateExactly(text.data(), static_cast<std::uint32_t>(text.size()),
                                setting.options, [](const std::uint8_t*, std::size_t) {}))
        << setting.name;
  }
  // One byte longer, the slide comes before: both strings are seen.
  ExpectSameAsZlib(FarTwinText(65375, 77), "twins seen");
}

TEST(DeflateEngineTest, LargerTexts) {
  ExpectSameAsZlib(RecordLikeText(3u << 20, 21), "record text");
  ExpectSameAsZlib(Base64Text(3u << 20, 22), "base64");
}

}  // namespace
}  // namespace kelmora::deflate
