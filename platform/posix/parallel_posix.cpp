#include "platform/parallel.h"
#include "platform/threads.h"

namespace kelmora::platform {

namespace {

// Below this much work a second thread costs more than it saves.
constexpr std::size_t kWorthSharing = std::size_t{1} << 20;

}  // namespace

void ShareWork(std::size_t count, std::size_t unit, unsigned threads,
               const std::function<void(std::size_t begin, std::size_t end)>& work) noexcept {
  const std::size_t split = count / 2 / unit * unit;
  // A process held to one processor (its affinity, its control group's
  // quota) gains nothing from a second thread.
  if (threads == 1 || count < kWorthSharing || split == 0 || UsableProcessors() < 2) {
    work(0, count);
    return;
  }
  RunTogether(2, [&work, split, count](unsigned index) {
    if (index == 0) {
      work(0, split);
    } else {
      work(split, count);
    }
  });
}

}  // namespace kelmora::platform
