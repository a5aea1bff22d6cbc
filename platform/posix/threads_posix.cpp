#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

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

}  // namespace kelmora::platform
