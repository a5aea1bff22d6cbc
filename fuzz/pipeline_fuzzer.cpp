// Runs the in-memory encoding pipeline on arbitrary file contents and checks
// the result against an outcome worked out here from the bytes alone: the
// failure the input must raise, or the payload that the output must decode
// back to. Nothing of the pipeline's own code is used for the checking; the
// key comes from the build setting, not from the code's copy of it.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/memory_stream.h"
#include "encoder/encoder_road.h"
#include "tests/build_key.h"
#include "tests/unit/reference_codecs.h"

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

// The encoder's text for a scrambled payload, laid out here around plain
// Base64: a line feed after every 15th group, before the padding when that
// group is a short last one, and one line feed at the very end.
std::vector<std::uint8_t> ExpectedText(const std::vector<std::uint8_t>& scrambled) {
  const std::string plain = kelmora::test::Base64Encode(scrambled);
  std::vector<std::uint8_t> text;
  for (std::size_t group = 0; 4 * group < plain.size(); ++group) {
    const std::string_view chars = std::string_view(plain).substr(4 * group, 4);
    const std::size_t data = std::min(chars.find('='), chars.size());
    text.insert(text.end(), chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(data));
    if ((group + 1) % kGroupsPerLine == 0) text.push_back('\n');
    text.insert(text.end(), chars.begin() + static_cast<std::ptrdiff_t>(data), chars.end());
  }
  text.push_back('\n');
  return text;
}

void CheckOutput(const kelmora::MemoryStream& output, const std::uint8_t* payload,
                 std::size_t payloadLength) {
  const auto& key = kelmora::test::kBuildKey;
  std::vector<std::uint8_t> scrambled(payloadLength);
  for (std::size_t i = 0; i < payloadLength; ++i) {
    scrambled[i] = static_cast<std::uint8_t>(payload[i] + key[i % key.size()]);
  }
  const std::vector<std::uint8_t> expected = ExpectedText(scrambled);
  Require(output.Size() >= 0);
  Require(Inflate(output.Data(), static_cast<std::size_t>(output.Size()), expected.size()) ==
          expected);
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
    kelmora::EncodeLoadedFile(first, second, marks, kelmora::ScrambleKey, 0);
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
