#pragma once

// The benchmark programs' one clock for CPU time, shared so that the tool's
// stages and the deflate floor are measured alike on both builds.

#include <ctime>

#ifdef _WIN32
#ifndef PSAPI_VERSION
#define PSAPI_VERSION 2  // GetProcessMemoryInfo from kernel32, no psapi.dll
#endif
#include <psapi.h>
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace kelmora::bench {

// What the process has used so far.
struct ProcessUsage {
  double cpuSeconds = 0;     // user plus system
  double systemSeconds = 0;  // the kernel's part, page faults among it
  long long pageFaults = 0;  // minor and major
};

#ifdef _WIN32
inline ProcessUsage CurrentProcessUsage() {
  ProcessUsage usage;
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    const auto seconds = [](const FILETIME& t) {
      return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                 t.dwLowDateTime) /
             1e7;  // 100 ns units
    };
    usage.systemSeconds = seconds(kernel);
    usage.cpuSeconds = seconds(kernel) + seconds(user);
  }
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
    usage.pageFaults = memory.PageFaultCount;
  return usage;
}
#else
inline ProcessUsage CurrentProcessUsage() {
  ProcessUsage usage;
  rusage self{};
  if (getrusage(RUSAGE_SELF, &self) == 0) {
    const auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    usage.systemSeconds = seconds(self.ru_stime);
    usage.cpuSeconds = seconds(self.ru_utime) + usage.systemSeconds;
    usage.pageFaults = self.ru_minflt + self.ru_majflt;
  }
  return usage;
}
#endif

// User plus system time of the process. The Windows runtime's clock() counts
// wall time, so Windows asks the kernel itself.
inline double ProcessCpuSeconds() {
  return CurrentProcessUsage().cpuSeconds;
}

}  // namespace kelmora::bench
