#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/threads.h"

namespace kelmora::platform {

namespace {

// More threads than this gain little on a text that fits in memory.
constexpr unsigned kMostProcessors = 16;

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

}  // namespace kelmora::platform
