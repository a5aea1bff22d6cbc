#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/memory.h"
#include "test_support.h"

namespace kelmora {
namespace {

using test::Bytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kLargePage = 2 * kMiB;

void* Allocate(std::size_t size, platform::BufferReuse* reuse = nullptr) {
  return platform::ResizeBuffer(nullptr, 0, size, reuse);
}

bool AllBytesAre(const void* block, std::size_t size, std::uint8_t value) {
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != value) return false;
  return true;
}

TEST(BufferMemoryLinuxTest, LargeBuffersStartOnALargePage) {
  for (const std::size_t size : {kLargePage, 5 * kMiB + 8192, 64 * kMiB}) {
    SCOPED_TRACE(size);
    void* block = Allocate(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargePage, 0u);
    platform::FreeBuffer(block, size);
  }
}

// Fresh memory from the system reads as zeros; memory taken over from the
// buffer given back still holds what that buffer held.
TEST(BufferMemoryLinuxTest, WithinAReuseTheNextBufferTakesOverTheLastOnesPages) {
  for (const std::size_t next : {4 * kMiB, 8 * kMiB, 24 * kMiB}) {
    SCOPED_TRACE(next);
    platform::BufferReuse reuse;
    void* given = Allocate(8 * kMiB, &reuse);
    ASSERT_NE(given, nullptr);
    std::memset(given, 0xAB, 8 * kMiB);
    platform::FreeBuffer(given, 8 * kMiB, &reuse);
    void* taken = Allocate(next, &reuse);
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(AllBytesAre(taken, std::min(next, 8 * kMiB), 0xAB));
    if (next > 8 * kMiB) {
      EXPECT_TRUE(AllBytesAre(static_cast<std::uint8_t*>(taken) + 8 * kMiB, next - 8 * kMiB, 0));
    }
    platform::FreeBuffer(taken, next, &reuse);
  }
}

TEST(BufferMemoryLinuxTest, OutsideAReuseAndAfterItTheMemoryGoesBack) {
  void* block = Allocate(8 * kMiB);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 8 * kMiB);
  platform::FreeBuffer(block, 8 * kMiB);
  block = Allocate(8 * kMiB);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(AllBytesAre(block, 8 * kMiB, 0));
  {
    platform::BufferReuse reuse;
    std::memset(block, 0xAB, 8 * kMiB);
    platform::FreeBuffer(block, 8 * kMiB, &reuse);
  }
  block = Allocate(8 * kMiB);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(AllBytesAre(block, 8 * kMiB, 0));
  platform::FreeBuffer(block, 8 * kMiB);
}

// A reuse belongs to the work that made it: what one keeps never serves
// another, so callers encoding side by side never trade pages.
TEST(BufferMemoryLinuxTest, ReusesKeepApart) {
  platform::BufferReuse first;
  platform::BufferReuse second;
  void* block = Allocate(8 * kMiB, &first);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 8 * kMiB);
  platform::FreeBuffer(block, 8 * kMiB, &first);
  void* other = Allocate(8 * kMiB, &second);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(AllBytesAre(other, 8 * kMiB, 0));
  platform::FreeBuffer(other, 8 * kMiB, &second);
  void* again = Allocate(8 * kMiB, &first);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(AllBytesAre(again, 8 * kMiB, 0xAB));
  platform::FreeBuffer(again, 8 * kMiB, &first);
}

// The address space in use now, from the kernel's own count.
std::size_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Gives back a 48 MiB buffer within a reuse, leaves room for `room` bytes
// beside it and asks for `request`; ends the process with 0 when granted.
[[noreturn]] void AskBesideAKeptBuffer(std::size_t room, std::size_t request) {
  platform::BufferReuse reuse;
  void* kept = Allocate(48 * kMiB, &reuse);
  if (kept == nullptr) std::_Exit(2);
  std::memset(kept, 1, 48 * kMiB);
  platform::FreeBuffer(kept, 48 * kMiB, &reuse);
  const rlim_t limit = AddressSpaceInUse() + room;
  const rlimit space{limit, limit};
  if (setrlimit(RLIMIT_AS, &space) != 0) std::_Exit(3);
  std::_Exit(Allocate(request, &reuse) != nullptr ? 0 : 1);
}

// A request that the system grants once the kept buffer is gone is granted,
// however little address space is left beside that buffer: a heap block, and
// a mapping larger than the kept one.
TEST(BufferMemoryLinuxTest, AKeptBufferNeverMakesARequestFail) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory leaves no address space to limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(AskBesideAKeptBuffer(kMiB / 2, 3 * kMiB / 2), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(AskBesideAKeptBuffer(50 * kMiB, 96 * kMiB), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelmora
