#pragma once

#include <functional>

namespace kelmora::platform {

// How many processors this process may use at once: those its affinity
// allows, within its control group's CPU quota (Linux), at most 16; at
// least 1. Where the programs use one thread only (32-bit Windows), 1.
unsigned UsableProcessors() noexcept;

// Does work(0) on the caller's thread and work(1) ... work(count - 1) on
// threads of their own, side by side; all of it is done when it returns.
// Work that finds no thread to run on is done on the caller's thread. The
// work must not raise.
void RunTogether(unsigned count, const std::function<void(unsigned index)>& work) noexcept;

}  // namespace kelmora::platform
