// Allocations that fail one by one inside a save that writes its output in
// place: whatever allocation fails, the output keeps its old content and no
// file of the save stays beside it. This program replaces the global
// operator new, so it runs apart from the other tests.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "platform/files.h"
#include "unit/test_support.h"

namespace {

// 0: allocations succeed. n > 0: the n-th allocation from now on fails.
std::atomic<long> allocationsUntilFailure{0};
std::atomic<bool> failureStruck{false};

void* Allocate(std::size_t size) {
  if (allocationsUntilFailure.load() > 0 && --allocationsUntilFailure == 0) {
    failureStruck = true;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

namespace kelmora {
namespace {

using test::Bytes;

std::size_t EntriesIn(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Pieces before the last go to the spool, the last comes with the commit.
// The new content is the larger, so the space reserved for it has grown the
// file before the old bytes change; both are larger than a copy's piece.
TEST(SaveAllocationTest, AFailedAllocationLeavesTheOldOutputWhole) {
  test::TempDir dir;
  const Bytes old = test::RandomBytes(1'300'007, 21);
  const Bytes fresh = test::RandomBytes(2'500'001, 22);
  const std::size_t firstPiece = 1'700'000;
  bool saved = false;
  for (long failing = 1; !saved; ++failing) {
    SCOPED_TRACE(failing);
    ASSERT_LT(failing, 1000) << "the save never ran without an allocation failing";
    const std::filesystem::path output = dir.WriteFile("out.zlib", old);
    // Another name keeps the file, so it is written in place.
    std::filesystem::create_hard_link(output, dir.Path() / "other-name.zlib");
    {
      platform::FileSave save;
      ASSERT_EQ(platform::SaveStep::None, save.Begin(test::TextOf(output)).failedStep);
      ASSERT_EQ(platform::SaveStep::None, save.Write(fresh.data(), firstPiece).failedStep);
      failureStruck = false;
      allocationsUntilFailure = failing;
      platform::SaveResult result;
      try {
        result = save.Commit(fresh.data() + firstPiece, fresh.size() - firstPiece);
      } catch (const std::bad_alloc&) {
        result.failedStep = platform::SaveStep::Write;
      }
      allocationsUntilFailure = 0;
      saved = !failureStruck;
      if (saved) {
        EXPECT_EQ(platform::SaveStep::None, result.failedStep);
      } else {
        EXPECT_NE(platform::SaveStep::None, result.failedStep);
      }
    }
    const Bytes expected = saved ? fresh : old;
    EXPECT_TRUE(expected == test::ReadWholeFile(output));
    EXPECT_TRUE(expected == test::ReadWholeFile(dir.Path() / "other-name.zlib"));
    EXPECT_EQ(2u, EntriesIn(dir.Path())) << "a file of the save stayed behind";
    std::filesystem::remove(dir.Path() / "other-name.zlib");
    std::filesystem::remove(output);
  }
}

}  // namespace
}  // namespace kelmora
