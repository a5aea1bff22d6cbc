// Runs the in-memory encoding pipeline on arbitrary file contents and checks
// the result against an outcome worked out here from the bytes alone: the
// failure the input must raise, or the payload that the output must decode
// back to. Nothing of the pipeline's own code is used for the checking; the
// key comes from the build setting, not from the code's copy of it.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/memory_stream.h"
#include "encoder/encoder_road.h"
#include "tests/build_key.h"

namespace {

constexpr std::size_t kGroupsPerLine = 15;

// A failed check must stop the fuzzer with a crash it records as a finding.
void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsLineEnd(std::uint8_t byte) {
  return byte == 0x0A || byte == 0x0D;
}

using kelmora::RoadStage;

// Where the pipeline must stop, and what it must have found before that.
struct Prediction {
  bool fails = false;
  RoadStage failsAt = RoadStage::PayloadEnd;  // when it fails
  std::size_t payloadStart = 0;
  std::size_t payloadEnd = 0;
};

Prediction Predict(const std::uint8_t* data, std::size_t size) {
  Prediction p;
  std::size_t end = size;
  while (end > 0 && IsLineEnd(data[end - 1])) --end;
  if (end == 0) {
    p.fails = true;
    p.failsAt = RoadStage::PayloadEnd;
    return p;
  }
  p.payloadEnd = end;
  // Only the first byte decides; the two bytes after 0xEF go unexamined,
  // but they have to exist.
  if (data[0] == 0xEF) {
    if (size < 3) {
      p.fails = true;
      p.failsAt = RoadStage::ByteOrderMark;
      return p;
    }
    p.payloadStart = 3;
  }
  return p;
}

// Follows the road: checks what the stages found against the prediction and
// keeps the stage that is running, to match a failure with.
class StageMarks : public kelmora::RoadObserver {
 public:
  StageMarks(const Prediction& expected, std::size_t size) : expected_(expected), size_(size) {}

  RoadStage Running() const { return running_; }

  void TrailingLineEndsFound(std::int64_t trailingCount) override {
    Require(expected_.payloadEnd >= 1 &&
            static_cast<std::size_t>(trailingCount) == size_ - expected_.payloadEnd);
  }

  void StageDone(RoadStage stage, const kelmora::MemoryStream& first,
                 const kelmora::MemoryStream&) override {
    Require(stage == running_);
    if (stage == RoadStage::PayloadEnd) {
      Require(first.Size() == static_cast<std::int32_t>(size_));
    } else if (stage == RoadStage::ByteOrderMark) {
      Require(first.Position() == static_cast<std::int32_t>(expected_.payloadStart));
    }
    running_ = static_cast<RoadStage>(static_cast<int>(stage) + 1);
  }

 private:
  const Prediction& expected_;
  std::size_t size_;
  RoadStage running_ = RoadStage::PayloadEnd;
};

std::vector<std::uint8_t> Inflate(const std::uint8_t* compressed, std::size_t size,
                                  std::size_t expectedLength) {
  // A zlib header for deflate with a 32 KiB window at the default level.
  Require(size >= 2 && compressed[0] == 0x78 && compressed[1] == 0x9C);
  // One byte of room beyond the expected length shows a text that is too long.
  std::vector<std::uint8_t> text(expectedLength + 1);
  z_stream z{};
  Require(inflateInit(&z) == Z_OK);
  z.next_in = compressed;
  z.avail_in = static_cast<uInt>(size);
  z.next_out = text.data();
  z.avail_out = static_cast<uInt>(text.size());
  const int result = inflate(&z, Z_FINISH);
  const std::size_t produced = text.size() - z.avail_out;
  const uInt unusedInput = z.avail_in;
  inflateEnd(&z);
  // Inflate checks the Adler-32 trailer; the stream must also end exactly
  // where the output does.
  Require(result == Z_STREAM_END);
  Require(unusedInput == 0);
  Require(produced == expectedLength);
  text.resize(produced);
  return text;
}

int Base64Value(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes the Base64 text while checking its layout: groups of four
// characters, a line feed after every 15th group (before the padding of a
// short last group), one final line feed, and zero fill bits.
std::vector<std::uint8_t> DecodeBase64Lines(const std::vector<std::uint8_t>& text,
                                            std::size_t payloadLength) {
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t {
    Require(at < text.size());
    return text[at++];
  };
  const std::size_t groups = (payloadLength + 2) / 3;
  for (std::size_t k = 0; k < groups; ++k) {
    const std::size_t g = payloadLength - 3 * k < 3 ? payloadLength - 3 * k : 3;
    std::uint32_t value = 0;
    for (std::size_t j = 0; j <= g; ++j) {
      const int sextet = Base64Value(next());
      Require(sextet >= 0);
      value |= static_cast<std::uint32_t>(sextet) << (18 - 6 * j);
    }
    // The characters of a short group carry no bits beyond its bytes.
    Require((value & ((1u << (8 * (3 - g))) - 1)) == 0);
    for (std::size_t j = 0; j < g; ++j) {
      bytes.push_back(static_cast<std::uint8_t>(value >> (16 - 8 * j)));
    }
    if ((k + 1) % kGroupsPerLine == 0) Require(next() == '\n');
    if (k + 1 == groups) {
      for (std::size_t pad = g; pad < 3; ++pad) Require(next() == '=');
    }
  }
  Require(next() == '\n');
  Require(at == text.size());
  return bytes;
}

std::size_t Base64LinesLengthFor(std::size_t payloadLength) {
  const std::size_t groups = (payloadLength + 2) / 3;
  return 4 * groups + groups / kGroupsPerLine + 1;
}

void CheckOutput(const kelmora::MemoryStream& output, const std::uint8_t* payload,
                 std::size_t payloadLength) {
  Require(output.Size() >= 0);
  const auto* compressed = output.Data();
  const auto compressedSize = static_cast<std::size_t>(output.Size());
  const std::vector<std::uint8_t> text =
      Inflate(compressed, compressedSize, Base64LinesLengthFor(payloadLength));
  const std::vector<std::uint8_t> scrambled = DecodeBase64Lines(text, payloadLength);
  Require(scrambled.size() == payloadLength);
  const auto& key = kelmora::test::kBuildKey;
  for (std::size_t i = 0; i < payloadLength; ++i) {
    const auto restored = static_cast<std::uint8_t>(scrambled[i] - key[i % key.size()]);
    Require(restored == payload[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A stream holds fewer than 2^31 bytes; libFuzzer never comes near that.
  if (size > static_cast<std::size_t>(kelmora::MemoryStream::kCapacityLimit)) return 0;
  const Prediction expected = Predict(data, size);

  kelmora::MemoryStream first;
  kelmora::MemoryStream second;
  StageMarks marks(expected, size);
  try {
    first.SetSize(static_cast<std::int64_t>(size));
    if (size > 0) std::memcpy(first.Data(), data, size);
    kelmora::EncodeLoadedFile(first, second, marks);
  } catch (const kelmora::EReadError& failure) {
    // The only failure an in-memory run can meet with inputs this small, and
    // only at the stage the bytes call for.
    Require(expected.fails && marks.Running() == expected.failsAt);
    Require(std::string_view(failure.ClassName()) == "EReadError");
    Require(failure.Message() == u"Stream-Lesefehler");
    return 0;
  } catch (...) {
    Require(false);
  }
  Require(!expected.fails && marks.Running() == RoadStage::Save);

  const std::size_t payloadLength =
      expected.payloadEnd > expected.payloadStart ? expected.payloadEnd - expected.payloadStart : 0;
  CheckOutput(second, data + expected.payloadStart, payloadLength);
  return 0;
}
