#include "platform/parallel.h"

// One part after the other. On Windows the programs stay on one thread, as
// they always were: the 32-bit build runs on emulators too, where a second
// thread is not to be had.
namespace kelmora::platform {

void RunTwoParts(const std::function<void(int part)>& part) noexcept {
  part(0);
  part(1);
}

}  // namespace kelmora::platform
