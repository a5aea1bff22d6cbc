#include "core/exceptions.h"

#include <optional>

namespace kelmora {

// Out of line and never inlined: the return address then lies in the code
// that made the failure, which is where the last-resort report points.
[[gnu::noinline]] Exception::Exception(Text message)
    : message_(std::make_shared<const Text>(std::move(message))),
      raiseAddress_(__builtin_extract_return_addr(__builtin_return_address(0))) {}

namespace {

std::optional<EOutOfMemory>& ReservedOutOfMemory() {
  static std::optional<EOutOfMemory> reserved;
  return reserved;
}

void OnNewFailure() {
  RaiseOutOfMemory();
}

}  // namespace

void PrepareOutOfMemoryFailure() {
  if (!ReservedOutOfMemory()) ReservedOutOfMemory().emplace(u"Zu wenig Arbeitsspeicher");
  std::set_new_handler(OnNewFailure);
}

void RaiseOutOfMemory() {
  if (!ReservedOutOfMemory()) PrepareOutOfMemoryFailure();
  throw EOutOfMemory(*ReservedOutOfMemory());
}

}  // namespace kelmora
