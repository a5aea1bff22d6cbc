#include "core/exceptions.h"

#include <new>

namespace kelmora {

// Out of line and never inlined: the return address then lies in the code
// that made the failure, which is where the last-resort report points.
[[gnu::noinline]] Exception::Exception(Text message)
    : message_(std::make_shared<const Text>(std::move(message))),
      raiseAddress_(__builtin_extract_return_addr(__builtin_return_address(0))) {}

namespace {

// Made on first use, which the programs make at start-up while memory is
// plentiful; made once for every thread, and never again.
const EOutOfMemory& ReservedOutOfMemory() {
  static const EOutOfMemory reserved(u"Zu wenig Arbeitsspeicher");
  return reserved;
}

void OnNewFailure() {
  RaiseOutOfMemory();
}

}  // namespace

void PrepareOutOfMemoryFailure() {
  ReservedOutOfMemory();
  std::set_new_handler(OnNewFailure);
}

// Leaves operator new's handler alone: a library's caller owns it.
void RaiseOutOfMemory() {
  throw EOutOfMemory(ReservedOutOfMemory());
}

}  // namespace kelmora
