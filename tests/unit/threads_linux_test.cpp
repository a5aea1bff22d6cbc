#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/threads.h"

namespace kelmora {
namespace {

// Holds the calling thread to a set of processors for a test's length.
class HeldTo {
 public:
  explicit HeldTo(const cpu_set_t& set) {
    CPU_ZERO(&before_);
    held_ = sched_getaffinity(0, sizeof before_, &before_) == 0 &&
            sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~HeldTo() {
    if (held_) sched_setaffinity(0, sizeof before_, &before_);
  }
  HeldTo(const HeldTo&) = delete;
  HeldTo& operator=(const HeldTo&) = delete;
  bool Held() const { return held_; }

 private:
  cpu_set_t before_{};
  bool held_ = false;
};

std::vector<std::size_t> AllowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<std::size_t> processors;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return processors;
  for (std::size_t processor = 0; processor < CPU_SETSIZE; ++processor) {
    if (CPU_ISSET(processor, &set)) processors.push_back(processor);
  }
  return processors;
}

// Each thread starts on a processor of its own, but only to start: once it
// runs, it may run wherever its creator may, on one processor, on two and on
// all, more threads than processors included. A thread left held to its
// first processor would keep it from the others' help ever after.
TEST(RunTogetherTest, ThreadsMayRunWhereverTheirCreatorMay) {
  const std::vector<std::size_t> allowed = AllowedProcessors();
  ASSERT_FALSE(allowed.empty());
  std::vector<std::vector<std::size_t>> sets = {{allowed[0]}, allowed};
  if (allowed.size() > 2) sets.push_back({allowed[0], allowed[1]});
  for (const std::vector<std::size_t>& processors : sets) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const std::size_t processor : processors) CPU_SET(processor, &set);
    const HeldTo held(set);
    ASSERT_TRUE(held.Held());
    for (const unsigned count : {1u, 2u, 5u}) {
      std::mutex lock;
      std::vector<unsigned> seen;
      std::atomic<unsigned> mismatches{0};
      platform::RunTogether(count, [&](unsigned index) {
        cpu_set_t own;
        CPU_ZERO(&own);
        if (sched_getaffinity(0, sizeof own, &own) != 0 || !CPU_EQUAL(&own, &set)) ++mismatches;
        const std::lock_guard<std::mutex> guard(lock);
        seen.push_back(index);
      });
      EXPECT_EQ(0u, mismatches.load()) << processors.size() << " processors, " << count;
      std::sort(seen.begin(), seen.end());
      std::vector<unsigned> expected(count);
      for (unsigned index = 0; index < count; ++index) expected[index] = index;
      EXPECT_EQ(expected, seen);
    }
  }
}

}  // namespace
}  // namespace kelmora
