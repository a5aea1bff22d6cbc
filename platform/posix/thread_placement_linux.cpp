#include <sched.h>

#include <cstddef>
#include <new>

#include "platform/posix/thread_placement.h"

namespace kelmora::platform::posix {

struct ThreadPlacement::Processors {
  cpu_set_t allowed{};     // the creator's
  std::size_t own = 0;     // the creator's processor
  std::size_t others = 0;  // allowed processors besides it
};

ThreadPlacement::ThreadPlacement() noexcept : processors_(new (std::nothrow) Processors) {
  if (!processors_) return;
  Processors& processors = *processors_;
  CPU_ZERO(&processors.allowed);
  const int own = sched_getcpu();
  if (own < 0 || sched_getaffinity(0, sizeof processors.allowed, &processors.allowed) != 0) {
    processors_.reset();
    return;
  }
  processors.own = static_cast<std::size_t>(own);
  const auto allowed = static_cast<std::size_t>(CPU_COUNT(&processors.allowed));
  processors.others = allowed - (CPU_ISSET(processors.own, &processors.allowed) ? 1 : 0);
  if (processors.others == 0) processors_.reset();
}

ThreadPlacement::~ThreadPlacement() = default;

void ThreadPlacement::Place(pthread_attr_t& attributes, unsigned place) const noexcept {
  if (!processors_ || place == 0) return;
  const Processors& processors = *processors_;
  // The processors after the creator's, round to the start: the first thread
  // on the next one.
  std::size_t skip = (place - 1) % processors.others;
  for (std::size_t step = 1; step <= CPU_SETSIZE; ++step) {
    const std::size_t processor = (processors.own + step) % CPU_SETSIZE;
    if (processor == processors.own || !CPU_ISSET(processor, &processors.allowed)) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    // A thread that cannot be placed starts where the system puts it.
    static_cast<void>(pthread_attr_setaffinity_np(&attributes, sizeof one, &one));
    return;
  }
}

void ThreadPlacement::Release() const noexcept {
  if (!processors_) return;
  static_cast<void>(
      pthread_setaffinity_np(pthread_self(), sizeof processors_->allowed, &processors_->allowed));
}

}  // namespace kelmora::platform::posix
