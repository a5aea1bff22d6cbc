// What only a 32-bit process can show: an address space that runs out long
// before the machine's memory does, and heap blocks above 2 GiB in a program
// marked large-address-aware.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/memory_stream.h"
#include "encoder/base64_lines.h"
#include "encoder/compressed_output.h"
#include "encoder/payload.h"
#include "encoder/scrambler.h"
#include "tests/build_key.h"
#include "unit/reference_codecs.h"
#include "unit/test_support.h"

namespace kelmora {
namespace {

using test::Bytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::uintptr_t kTwoGiB = std::uintptr_t{1} << 31;

// Holds heap blocks to take address space away from the code under test,
// and gives them back when it ends.
class AddressSpaceHolder {
 public:
  // Blocks smaller than this are not worth taking: the system hands out
  // address space in 64 KiB pieces.
  static constexpr std::size_t kSmallestBlock = 64 * 1024;

  AddressSpaceHolder() { blocks_.reserve(1 << 16); }
  ~AddressSpaceHolder() { ReleaseAll(); }
  AddressSpaceHolder(const AddressSpaceHolder&) = delete;
  AddressSpaceHolder& operator=(const AddressSpaceHolder&) = delete;

  // Takes every block of kSmallestBlock or more that the heap can still give.
  void TakeAll() {
    for (std::size_t size = 512 * kMiB; size >= kSmallestBlock; size /= 2) {
      while (blocks_.size() < blocks_.capacity()) {
        void* block = std::malloc(size);
        if (block == nullptr) break;
        blocks_.push_back(block);
      }
    }
  }

  // Gives back the blocks that lie at or above 2 GiB; false when there were
  // none, that is when the process has no address space up there.
  bool ReleaseHighBlocks() {
    bool any = false;
    std::erase_if(blocks_, [&any](void* block) {
      if (reinterpret_cast<std::uintptr_t>(block) < kTwoGiB) return false;
      std::free(block);
      any = true;
      return true;
    });
    return any;
  }

  void ReleaseAll() {
    for (void* block : blocks_) std::free(block);
    blocks_.clear();
  }

 private:
  std::vector<void*> blocks_;
};

bool Above2GiB(const MemoryStream& stream) {
  return reinterpret_cast<std::uintptr_t>(stream.Data()) >= kTwoGiB;
}

// The payload with the configured key added, worked out independently.
Bytes Scrambled(const Bytes& payload) {
  const auto key = test::kBuildKey;
  Bytes scrambled(payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    scrambled[i] = static_cast<std::uint8_t>(payload[i] + key[i % key.size()]);
  }
  return scrambled;
}

// The Base64 text in 60-character lines that the run compresses.
std::string ExpectedText(const Bytes& payload) {
  const std::string plain = test::Base64Encode(Scrambled(payload));
  std::string lines;
  for (std::size_t at = 0; at < plain.size(); at += 60) lines += plain.substr(at, 60) + "\n";
  return lines.empty() ? "\n" : lines;
}

std::string Inflated(const MemoryStream& output) {
  const Bytes text = test::Inflate(test::Contents(output));
  return std::string(text.begin(), text.end());
}

// The stages of the run from the payload onward, in memory.
void EncodePayload(MemoryStream& first, MemoryStream& second, MemoryStream& output) {
  const std::int32_t payloadEnd = FindPayloadEnd(first);
  SkipByteOrderMark(first);
  ScramblePayload(first, payloadEnd, second, ScrambleKey, 0);
  EncodeBase64Lines(second, output, 0);
  MemoryStream compressed;
  CompressText(output, compressed, 0);
  output.Clear();
  output.WriteExact(compressed.Data(), compressed.Size());
}

// Signed address arithmetic would break exactly here: every buffer the
// stages use lies above 2 GiB.
TEST(AddressSpaceTest, TheStagesWorkOnBuffersAboveTwoGiB) {
  const Bytes payload = test::RandomBytes(3 * kMiB + 7, 31);
  Bytes file = {0xEF, 0xBB, 0xBF};
  file.insert(file.end(), payload.begin(), payload.end());
  file.insert(file.end(), {0x0D, 0x0A});

  AddressSpaceHolder low;
  low.TakeAll();
  if (!low.ReleaseHighBlocks()) {
    low.ReleaseAll();
    GTEST_SKIP() << "no address space above 2 GiB: the program is not large-address-aware, "
                    "or the system gives 32-bit programs 2 GiB only";
  }
  MemoryStream first;
  MemoryStream second;
  MemoryStream output;
  first.WriteExact(file.data(), static_cast<std::int32_t>(file.size()));
  EncodePayload(first, second, output);
  const bool allHigh = Above2GiB(first) && Above2GiB(second) && Above2GiB(output);
  low.ReleaseAll();

  EXPECT_TRUE(allHigh) << "a buffer was placed below 2 GiB; the check proves nothing";
  EXPECT_EQ(Inflated(output), ExpectedText(payload));
}

// A stage that runs out of address space part way raises EOutOfMemory
// through the 32-bit unwinder, not std::terminate, and leaves its streams
// usable: with the room back, the same stage on the same input then gives
// the right result. The room each stage gets is less than it needs, but
// enough to start.
TEST(AddressSpaceTest, AStageThatRunsOutUnwindsAndCanRunAgain) {
  PrepareOutOfMemoryFailure();
  const Bytes payload = test::RandomBytes(4 * kMiB, 32);
  const std::string expectedText = ExpectedText(payload);
  const Bytes text(expectedText.begin(), expectedText.end());
  const Bytes scrambled = Scrambled(payload);
  struct Case {
    const char* stage;
    const Bytes* input;
    std::size_t room;
    std::function<void(MemoryStream& in, MemoryStream& out)> run;
    std::function<Bytes(const MemoryStream& out)> result;
    Bytes expected;
  };
  const auto contents = [](const MemoryStream& out) { return test::Contents(out); };
  const auto inflated = [](const MemoryStream& out) { return test::Inflate(test::Contents(out)); };
  const Case cases[] = {
      {"input buffer", &payload, 2 * kMiB,
       [](MemoryStream&, MemoryStream& out) { out.SetSize(4 * kMiB); },
       [](const MemoryStream& out) { return Bytes(static_cast<std::size_t>(out.Size())); },
       Bytes(4 * kMiB)},
      {"scrambled copy", &payload, 2 * kMiB,
       [](MemoryStream& in, MemoryStream& out) {
         ScramblePayload(in, in.Size(), out, ScrambleKey, 0);
       },
       contents, scrambled},
      {"Base64 text", &scrambled, 2 * kMiB,
       [](MemoryStream& in, MemoryStream& out) { EncodeBase64Lines(in, out, 0); }, contents, text},
      // Room for the copy buffer but not for all of zlib's state.
      {"zlib state", &text, 160 * 1024,
       [](MemoryStream& in, MemoryStream& out) { CompressText(in, out, 0); }, inflated, text},
      {"compressed output", &text, 2 * kMiB,
       [](MemoryStream& in, MemoryStream& out) { CompressText(in, out, 0); }, inflated, text},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    MemoryStream in;
    in.WriteExact(c.input->data(), static_cast<std::int32_t>(c.input->size()));
    in.SetPosition(0);
    MemoryStream out;
    std::optional<test::CaughtFailure> caught;
    {
      AddressSpaceHolder all;
      void* room = std::malloc(c.room);
      ASSERT_NE(room, nullptr);
      all.TakeAll();
      std::free(room);
      caught = test::CatchFailure([&] { c.run(in, out); });
    }
    ASSERT_TRUE(caught.has_value()) << "raised nothing";
    EXPECT_EQ(caught->className, "EOutOfMemory");
    EXPECT_EQ(caught->message, u"Zu wenig Arbeitsspeicher");

    MemoryStream again;
    in.SetPosition(0);
    c.run(in, again);
    EXPECT_TRUE(c.result(again) == c.expected) << "the stage's result after the failure";
  }
}

}  // namespace
}  // namespace kelmora
