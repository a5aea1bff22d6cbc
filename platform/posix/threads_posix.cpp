#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/thread_placement.h"
#include "platform/threads.h"

namespace kelmora::platform {

namespace {

// More threads than this gain little on a text that fits in memory.
constexpr unsigned kMostProcessors = 16;

unsigned AffinityProcessors() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

// Whole processors a quota of quota microseconds per period allows,
// rounded up; 0 when there is no quota.
unsigned QuotaProcessors(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<unsigned>(std::max<long long>(1, (quota + period - 1) / period));
}

// The quota of the control group this process is in: cgroup v2's cpu.max
// ("max 100000" or "200000 100000"), else v1's cfs files; 0 for none.
unsigned ControlGroupProcessors() {
  std::string groupPath;
  {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
      if (line.rfind("0::", 0) == 0) groupPath = line.substr(3);
    }
  }
  for (const std::string& folder :
       {std::string("/sys/fs/cgroup") + groupPath, std::string("/sys/fs/cgroup")}) {
    std::ifstream limit(folder + "/cpu.max");
    std::string quota;
    long long period = 0;
    if (limit >> quota >> period) {
      if (quota == "max") return 0;
      try {
        return QuotaProcessors(std::stoll(quota), period);
      } catch (const std::exception&) {
        return 0;
      }
    }
  }
  std::ifstream quotaFile("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
  std::ifstream periodFile("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
  long long quota = 0;
  long long period = 0;
  if (quotaFile >> quota && periodFile >> period) return QuotaProcessors(quota, period);
  return 0;
}

struct ThreadStart {
  const std::function<void(unsigned index)>* work;
  const posix::ThreadPlacement* placement;
  unsigned index;
};

void* RunThreadStart(void* argument) {
  const auto& start = *static_cast<const ThreadStart*>(argument);
  start.placement->Release();
  (*start.work)(start.index);
  return nullptr;
}

bool StartThread(pthread_t& thread, ThreadStart& start) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  start.placement->Place(attributes, start.index);
  const bool started = pthread_create(&thread, &attributes, RunThreadStart, &start) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace

unsigned UsableProcessors() noexcept {
  try {
    unsigned count = AffinityProcessors();
    const unsigned quota = ControlGroupProcessors();
    if (quota > 0) count = std::min(count, quota);
    return std::clamp(count, 1u, kMostProcessors);
  } catch (...) {
    return 1;
  }
}

void RunTogether(unsigned count, const std::function<void(unsigned index)>& work) noexcept {
  std::vector<ThreadStart> starts;
  std::vector<pthread_t> threads;
  std::vector<unsigned> unstarted;
  try {
    starts.reserve(count);
    threads.reserve(count);
    unstarted.reserve(count);
  } catch (...) {
    for (unsigned index = 0; index < count; ++index) work(index);
    return;
  }
  const posix::ThreadPlacement placement;
  for (unsigned index = 0; index < count; ++index) starts.push_back({&work, &placement, index});
  for (unsigned index = 1; index < count; ++index) {
    pthread_t thread{};
    if (StartThread(thread, starts[index])) {
      threads.push_back(thread);
    } else {
      unstarted.push_back(index);  // reserved above: cannot throw
    }
  }
  if (count > 0) work(0);
  for (const unsigned index : unstarted) work(index);
  for (const pthread_t thread : threads) pthread_join(thread, nullptr);
}

}  // namespace kelmora::platform
