#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/memory.h"
#include "test_support.h"

namespace kelmora {
namespace {

using test::Bytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A buffer from the platform, given back however the test ends; within a
// reuse, when one is given.
class Buffer {
 public:
  explicit Buffer(platform::BufferReuse* reuse = nullptr) : reuse_(reuse) {}
  ~Buffer() { platform::FreeBuffer(block_, size_, reuse_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  bool Resize(std::size_t newSize) {
    void* resized = platform::ResizeBuffer(block_, size_, newSize, reuse_);
    if (resized == nullptr) return false;
    block_ = static_cast<std::uint8_t*>(resized);
    size_ = newSize;
    return true;
  }
  void Free() {
    platform::FreeBuffer(block_, size_, reuse_);
    block_ = nullptr;
    size_ = 0;
  }
  std::uint8_t* Data() const { return block_; }
  Bytes Prefix(std::size_t count) const { return Bytes(block_, block_ + count); }

 private:
  platform::BufferReuse* reuse_;
  std::uint8_t* block_ = nullptr;
  std::size_t size_ = 0;
};

// Sizes below, at and above a large page, so that a buffer turns from a heap
// block into a mapping of its own and back, grows and shrinks in either form.
TEST(BufferMemoryTest, ResizingKeepsTheContentUpToTheSmallerSize) {
  const std::size_t steps[] = {100,      kMiB / 16, 2 * kMiB - 1, 2 * kMiB, 3 * kMiB + 5,
                               9 * kMiB, 5 * kMiB,  1 * kMiB,     4 * kMiB, 10};
  const Bytes pattern = test::RandomBytes(10 * kMiB, 5);
  Buffer buffer;
  std::size_t filled = 0;
  for (const std::size_t size : steps) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(buffer.Resize(size));
    const std::size_t kept = std::min(filled, size);
    EXPECT_EQ(0, std::memcmp(buffer.Data(), pattern.data(), kept));
    std::memcpy(buffer.Data() + kept, pattern.data() + kept, size - kept);
    filled = size;
  }
}

TEST(BufferMemoryTest, EveryBufferOfAReuseIsWhole) {
  // Within a reuse, buffers given back and asked for in turn, larger and
  // smaller, each hold what was written to them and nothing else's.
  platform::BufferReuse reuse;
  const Bytes pattern = test::RandomBytes(12 * kMiB, 6);
  Buffer first(&reuse);
  Buffer second(&reuse);
  ASSERT_TRUE(first.Resize(8 * kMiB));
  std::memcpy(first.Data(), pattern.data(), 8 * kMiB);
  ASSERT_TRUE(second.Resize(6 * kMiB));
  std::memset(second.Data(), 0x5A, 6 * kMiB);
  first.Free();
  ASSERT_TRUE(first.Resize(12 * kMiB));
  std::memcpy(first.Data(), pattern.data(), 12 * kMiB);
  EXPECT_EQ(second.Prefix(6 * kMiB), Bytes(6 * kMiB, 0x5A));
  second.Free();
  ASSERT_TRUE(second.Resize(3 * kMiB));
  std::memset(second.Data(), 0xA5, 3 * kMiB);
  EXPECT_EQ(first.Prefix(12 * kMiB), pattern);
}

}  // namespace
}  // namespace kelmora
