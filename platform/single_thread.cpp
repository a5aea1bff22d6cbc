#include "platform/threads.h"

// All on the caller's thread: the 32-bit Windows build, whose only test bed
// (wine under qemu) cannot run a second thread, and the fault tests'
// scripted platform.
namespace kelmora::platform {

unsigned UsableProcessors() noexcept {
  return 1;
}

void RunTogether(unsigned count, const std::function<void(unsigned index)>& work) noexcept {
  for (unsigned index = 0; index < count; ++index) work(index);
}

struct ThreadTeam::Members {};

ThreadTeam::ThreadTeam(unsigned) noexcept {}
ThreadTeam::~ThreadTeam() = default;

// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
void ThreadTeam::Run(unsigned count, const std::function<void(unsigned index)>& work) noexcept {
  RunTogether(count, work);
}

}  // namespace kelmora::platform
