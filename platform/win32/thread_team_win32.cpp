#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/threads.h"

namespace kelmora::platform {

namespace {

// How long a thread that waits looks for the next step before it sleeps:
// longer than the caller's work between rounds, so that a round starts and
// ends without waking a sleeping processor.
constexpr auto kSpin = std::chrono::microseconds(200);

// Waits until done() holds, first looking, then asleep on signal under lock.
template <class Done>
void AwaitStep(SRWLOCK& lock, CONDITION_VARIABLE& signal, const Done& done) {
  const auto giveUp = std::chrono::steady_clock::now() + kSpin;
  for (unsigned looks = 1;; ++looks) {
    if (done()) return;
    YieldProcessor();
    if (looks % 64 == 0 && std::chrono::steady_clock::now() >= giveUp) break;
  }
  AcquireSRWLockExclusive(&lock);
  while (!done()) SleepConditionVariableSRW(&signal, &lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&lock);
}

}  // namespace

struct ThreadTeam::Members {
  struct Member {
    Members* team;
    unsigned index;
  };

  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE started = CONDITION_VARIABLE_INIT;   // a run has started, or the end
  CONDITION_VARIABLE finished = CONDITION_VARIABLE_INIT;  // the team's threads are done
  std::atomic<std::uint64_t> runs{0};
  std::atomic<unsigned> working{0};  // the team's threads not done with this run
  std::atomic<bool> ending{false};
  // The run's work, set before runs counts it up.
  const std::function<void(unsigned index)>* work = nullptr;
  unsigned count = 0;
  std::vector<Member> members;
  std::vector<HANDLE> threads;

  void Serve(unsigned index) {
    std::uint64_t seen = 0;
    for (;;) {
      AwaitStep(lock, started, [&] { return runs.load(std::memory_order_acquire) != seen; });
      seen = runs.load(std::memory_order_acquire);
      if (ending.load(std::memory_order_acquire)) return;
      if (index < count) (*work)(index);
      if (working.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        AcquireSRWLockExclusive(&lock);
        WakeConditionVariable(&finished);
        ReleaseSRWLockExclusive(&lock);
      }
    }
  }

  static DWORD WINAPI Start(LPVOID argument) {
    auto& member = *static_cast<Member*>(argument);
    member.team->Serve(member.index);
    return 0;
  }

  // Counts a run up (or the end) and wakes the threads that sleep.
  void Announce() {
    AcquireSRWLockExclusive(&lock);
    runs.fetch_add(1, std::memory_order_acq_rel);
    WakeAllConditionVariable(&started);
    ReleaseSRWLockExclusive(&lock);
  }
};

ThreadTeam::ThreadTeam(unsigned count) noexcept {
  if (count < 2) return;
  try {
    members_ = std::make_unique<Members>();
    members_->members.reserve(count - 1);
    members_->threads.reserve(count - 1);
  } catch (...) {
    members_.reset();
    return;
  }
  Members& team = *members_;
  for (unsigned index = 1; index < count; ++index) team.members.push_back({&team, index});
  for (Members::Member& member : team.members) {
    const HANDLE thread = CreateThread(nullptr, 0, Members::Start, &member, 0, nullptr);
    if (thread == nullptr) break;    // the rest is done on the caller's thread
    team.threads.push_back(thread);  // reserved above: cannot throw
  }
  if (team.threads.empty()) members_.reset();
}

ThreadTeam::~ThreadTeam() {
  if (!members_) return;
  members_->ending.store(true, std::memory_order_release);
  members_->Announce();
  for (const HANDLE thread : members_->threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

void ThreadTeam::Run(unsigned count, const std::function<void(unsigned index)>& work) noexcept {
  const auto threads = members_ ? static_cast<unsigned>(members_->threads.size()) : 0u;
  if (threads > 0 && count > 1) {
    Members& team = *members_;
    team.work = &work;
    team.count = count;
    team.working.store(threads, std::memory_order_relaxed);
    team.Announce();
    work(0);
    for (unsigned index = threads + 1; index < count; ++index) work(index);
    AwaitStep(team.lock, team.finished,
              [&] { return team.working.load(std::memory_order_acquire) == 0; });
    return;
  }
  for (unsigned index = 0; index < count; ++index) work(index);
}

}  // namespace kelmora::platform
