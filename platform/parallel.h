#pragma once

#include <cstddef>
#include <functional>

namespace kelmora::platform {

// Does work(0, count) where count bytes of work are too few to share, where
// threads is 1, or where the system has no second core for it; otherwise
// work(0, split) and work(split, count) side by side, split being a multiple
// of unit near the middle. threads is the most threads the work may take,
// the caller's counted; 0 leaves it to the system. All of it is done when it
// returns. The work must not raise: it fills memory that is already there.
void ShareWork(std::size_t count, std::size_t unit, unsigned threads,
               const std::function<void(std::size_t begin, std::size_t end)>& work) noexcept;

}  // namespace kelmora::platform
