#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "platform/threads.h"

namespace kelmora::platform {

namespace {

// More threads than this gain little on a text that fits in memory.
constexpr unsigned kMostProcessors = 16;

struct ThreadWork {
  const std::function<void(unsigned index)>* work;
  unsigned index;
};

DWORD WINAPI RunThreadWork(LPVOID parameter) {
  const auto* start = static_cast<const ThreadWork*>(parameter);
  (*start->work)(start->index);
  return 0;
}

}  // namespace

unsigned UsableProcessors() noexcept {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) != 0) {
    count = static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(processMask)));
  }
  if (count == 0) count = static_cast<unsigned>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
  return std::clamp(count, 1u, kMostProcessors);
}

void RunTogether(unsigned count, const std::function<void(unsigned index)>& work) noexcept {
  std::vector<ThreadWork> starts;
  std::vector<HANDLE> threads;
  std::vector<unsigned> unstarted;
  try {
    starts.reserve(count);
    threads.reserve(count);
    unstarted.reserve(count);
  } catch (...) {
    for (unsigned index = 0; index < count; ++index) work(index);
    return;
  }
  for (unsigned index = 0; index < count; ++index) starts.push_back({&work, index});
  for (unsigned index = 1; index < count; ++index) {
    const HANDLE thread = CreateThread(nullptr, 0, RunThreadWork, &starts[index], 0, nullptr);
    if (thread != nullptr) {
      threads.push_back(thread);
    } else {
      unstarted.push_back(index);  // reserved above: cannot throw
    }
  }
  if (count > 0) work(0);
  for (const unsigned index : unstarted) work(index);
  for (const HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

}  // namespace kelmora::platform
