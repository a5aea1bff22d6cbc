#include "platform/threads.h"

// All on the caller's thread. On Windows the programs stay on one thread, as
// they always were: the 32-bit build runs on emulators too, where a second
// thread is not to be had.
namespace kelmora::platform {

unsigned UsableProcessors() noexcept {
  return 1;
}

void RunTogether(unsigned count, const std::function<void(unsigned index)>& work) noexcept {
  for (unsigned index = 0; index < count; ++index) work(index);
}

}  // namespace kelmora::platform
