#include <gtest/gtest.h>

#include <vector>

#include "platform/threads.h"

namespace kelmora {
namespace {

// A team does each index of every run once, whatever the run's count against
// the team's size (more indices than threads run on the caller's thread),
// and all of a run's work is there to be read when Run returns: each index
// writes its own plain slot, which the caller then checks.
TEST(ThreadTeamTest, EveryRunDoesEachIndexOnceAndIsDoneOnReturn) {
  for (const unsigned teamSize : {0u, 1u, 2u, 4u}) {
    platform::ThreadTeam team(teamSize);
    std::vector<unsigned> marks(8, 0);
    for (unsigned run = 1; run <= 3000; ++run) {
      const unsigned count = run % 8;
      team.Run(count, [&](unsigned index) { marks[index] += run; });
      for (unsigned index = 0; index < count; ++index) {
        ASSERT_EQ(run, marks[index]) << "team of " << teamSize << ", run " << run;
        marks[index] = 0;
      }
    }
  }
}

}  // namespace
}  // namespace kelmora
