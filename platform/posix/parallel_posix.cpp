#include <system_error>
#include <thread>

#include "platform/parallel.h"

namespace kelmora::platform {

void RunTwoParts(const std::function<void(int part)>& part) noexcept {
  std::thread second;
  if (std::thread::hardware_concurrency() > 1) {
    try {
      second = std::thread([&part] { part(1); });
    } catch (const std::system_error&) {
      // No thread to be had: the caller's thread runs both.
    }
  }
  part(0);
  if (second.joinable()) {
    second.join();
  } else {
    part(1);
  }
}

}  // namespace kelmora::platform
