#pragma once

// The benchmark programs' one clock for CPU time, shared so that the tool's
// stages and the deflate floor are measured alike on both builds.

#include <ctime>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelmora::bench {

// User plus system time of the process. The Windows runtime's clock() counts
// wall time, so Windows asks the kernel itself.
inline double ProcessCpuSeconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) / 1e7;  // 100 ns units
#else
  return static_cast<double>(std::clock()) / static_cast<double>(CLOCKS_PER_SEC);
#endif
}

}  // namespace kelmora::bench
