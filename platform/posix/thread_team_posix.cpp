#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/posix/thread_placement.h"
#include "platform/threads.h"

namespace kelmora::platform {

namespace {

// How long a thread that waits looks for the next step before it sleeps:
// longer than the caller's work between rounds, so that a round starts and
// ends without waking a sleeping processor, which on a virtual machine can
// take a good part of a millisecond.
constexpr auto kSpin = std::chrono::microseconds(200);

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until done() holds, first looking, then asleep on signal under lock.
template <class Done>
void AwaitStep(pthread_mutex_t& lock, pthread_cond_t& signal, const Done& done) {
  const auto giveUp = std::chrono::steady_clock::now() + kSpin;
  for (unsigned looks = 1;; ++looks) {
    if (done()) return;
    Pause();
    if (looks % 64 == 0 && std::chrono::steady_clock::now() >= giveUp) break;
  }
  pthread_mutex_lock(&lock);
  while (!done()) pthread_cond_wait(&signal, &lock);
  pthread_mutex_unlock(&lock);
}

}  // namespace

struct ThreadTeam::Members {
  struct Member {
    Members* team;
    unsigned index;
  };

  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t started = PTHREAD_COND_INITIALIZER;   // a run has started, or the end
  pthread_cond_t finished = PTHREAD_COND_INITIALIZER;  // the team's threads are done
  std::atomic<std::uint64_t> runs{0};
  std::atomic<unsigned> working{0};  // the team's threads not done with this run
  std::atomic<bool> ending{false};
  // The run's work, set before runs counts it up.
  const std::function<void(unsigned index)>* work = nullptr;
  unsigned count = 0;
  std::vector<Member> members;
  std::vector<pthread_t> threads;
  posix::ThreadPlacement placement;

  Members() = default;
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;
  ~Members() {
    pthread_cond_destroy(&finished);
    pthread_cond_destroy(&started);
    pthread_mutex_destroy(&lock);
  }

  void Serve(unsigned index) {
    std::uint64_t seen = 0;
    for (;;) {
      AwaitStep(lock, started, [&] { return runs.load(std::memory_order_acquire) != seen; });
      seen = runs.load(std::memory_order_acquire);
      if (ending.load(std::memory_order_acquire)) return;
      if (index < count) (*work)(index);
      if (working.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        pthread_mutex_lock(&lock);
        pthread_cond_signal(&finished);
        pthread_mutex_unlock(&lock);
      }
    }
  }

  static void* Start(void* argument) {
    auto& member = *static_cast<Member*>(argument);
    member.team->placement.Release();
    member.team->Serve(member.index);
    return nullptr;
  }

  // Counts a run up (or the end) and wakes the threads that sleep.
  void Announce() {
    pthread_mutex_lock(&lock);
    runs.fetch_add(1, std::memory_order_acq_rel);
    pthread_cond_broadcast(&started);
    pthread_mutex_unlock(&lock);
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
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) break;
    team.placement.Place(attributes, member.index);
    pthread_t thread{};
    const bool started = pthread_create(&thread, &attributes, Members::Start, &member) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) break;             // the rest is done on the caller's thread
    team.threads.push_back(thread);  // reserved above: cannot throw
  }
  if (team.threads.empty()) members_.reset();
}

ThreadTeam::~ThreadTeam() {
  if (!members_) return;
  members_->ending.store(true, std::memory_order_release);
  members_->Announce();
  for (const pthread_t thread : members_->threads) pthread_join(thread, nullptr);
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
