#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/thread_start.h"
#include "platform/threads.h"

namespace kelmora::platform {

namespace {

// How long a thread that waits keeps looking for the next step before it
// sleeps: longer than the caller's work between two rounds, so that a round
// starts and ends without waking a sleeping processor, which on a virtual
// machine can take a good part of a millisecond.
constexpr auto kLookFor = std::chrono::microseconds(200);

template <class Done>
void AwaitStep(SleepSpot& spot, const Done& done) {
  const auto giveUp = std::chrono::steady_clock::now() + kLookFor;
  for (unsigned looks = 1;; ++looks) {
    if (done()) return;
    SleepSpot::Relax();
    if (looks % 64 == 0 && std::chrono::steady_clock::now() >= giveUp) break;
  }
  spot.SleepUntil(done);
}

}  // namespace

struct ThreadTeam::Members {
  struct Member {
    Members* team;
    unsigned index;
  };

  explicit Members(unsigned size) : starter(size - 1) { members.reserve(size - 1); }

  // Counts a run up, or the end, and wakes the threads that sleep.
  void Announce() {
    started.WakeAll([this] { runs.fetch_add(1, std::memory_order_acq_rel); });
  }

  void Serve(unsigned index) {
    std::uint64_t seen = 0;
    for (;;) {
      AwaitStep(started, [&] { return runs.load(std::memory_order_acquire) != seen; });
      seen = runs.load(std::memory_order_acquire);
      if (ending.load(std::memory_order_acquire)) return;
      if (index < count) (*work)(index);
      if (working.fetch_sub(1, std::memory_order_acq_rel) == 1) finished.WakeAll([] {});
    }
  }

  static void Start(void* argument) {
    const auto& member = *static_cast<const Member*>(argument);
    member.team->Serve(member.index);
  }

  SleepSpot started;   // a run has started, or the end
  SleepSpot finished;  // the team's threads are done with the run
  std::atomic<std::uint64_t> runs{0};
  std::atomic<unsigned> working{0};  // the team's threads not done with this run
  std::atomic<bool> ending{false};
  // The run's work, set before runs counts it up.
  const std::function<void(unsigned index)>* work = nullptr;
  unsigned count = 0;
  unsigned threads = 0;
  std::vector<Member> members;  // reserved: their places never move
  ThreadStarter starter;
};

ThreadTeam::ThreadTeam(unsigned count) noexcept {
  if (count < 2) return;
  try {
    members_ = std::make_unique<Members>(count);
  } catch (...) {
    return;
  }
  Members& team = *members_;
  for (unsigned index = 1; index < count; ++index) {
    team.members.push_back({&team, index});  // reserved: cannot throw
    if (!team.starter.Start(Members::Start, &team.members.back())) break;
    ++team.threads;  // the rest is done on the caller's thread
  }
  if (team.threads == 0) members_.reset();
}

ThreadTeam::~ThreadTeam() {
  if (!members_) return;
  members_->ending.store(true, std::memory_order_release);
  members_->Announce();
  members_->starter.JoinAll();
}

void ThreadTeam::Run(unsigned count, const std::function<void(unsigned index)>& work) noexcept {
  if (!members_ || count < 2) {
    for (unsigned index = 0; index < count; ++index) work(index);
    return;
  }
  Members& team = *members_;
  team.work = &work;
  team.count = count;
  team.working.store(team.threads, std::memory_order_relaxed);
  team.Announce();
  work(0);
  for (unsigned index = team.threads + 1; index < count; ++index) work(index);
  AwaitStep(team.finished, [&] { return team.working.load(std::memory_order_acquire) == 0; });
}

// A team for one run: the same threads, the same fall-back to the caller's.
void RunTogether(unsigned count, const std::function<void(unsigned index)>& work) noexcept {
  ThreadTeam team(count);
  team.Run(count, work);
}

}  // namespace kelmora::platform
