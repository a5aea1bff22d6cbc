#include "platform/posix/thread_placement.h"

namespace kelmora::platform::posix {

// Plain POSIX cannot choose a thread's processor: it starts where the system
// puts it.
struct ThreadPlacement::Processors {};

ThreadPlacement::ThreadPlacement() noexcept = default;
ThreadPlacement::~ThreadPlacement() = default;
void ThreadPlacement::Place(pthread_attr_t&, unsigned) const noexcept {}
void ThreadPlacement::Release() const noexcept {}

}  // namespace kelmora::platform::posix
