#include "platform/parallel.h"

// All on the caller's thread. On Windows the programs stay on one thread, as
// they always were: the 32-bit build runs on emulators too, where a second
// thread is not to be had.
namespace kelmora::platform {

void ShareWork(std::size_t count, std::size_t, unsigned,
               const std::function<void(std::size_t begin, std::size_t end)>& work) noexcept {
  work(0, count);
}

}  // namespace kelmora::platform
