#include "core/exceptions.h"

#include <atomic>
#include <cstdlib>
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
  static const EOutOfMemory reserved(AsciiText(kOutOfMemoryMessage));
  return reserved;
}

// Room for throwing the failure (the runtime allocates every exception) and
// for the few short texts of its line. Small enough to stay inside the heap
// when it is given back, instead of going back to the system as a mapping.
constexpr std::size_t kReserveSize = std::size_t{16} * 1024;

// More than the reserved failure's message and its shared owner take.
constexpr std::size_t kRoomForTheFailure = std::size_t{4} * 1024;

// Taken once, by whichever thread runs out first.
std::atomic<void*> reserve{nullptr};

void OnNewFailure() {
  std::free(reserve.exchange(nullptr));
  RaiseOutOfMemory();
}

}  // namespace

bool PrepareOutOfMemoryFailure() {
  // Without the handler an allocation that failed here would throw, and with
  // no heap left the throw itself cannot be made: ask plainly first. The room
  // given back serves the failure's message.
  void* room = std::malloc(kRoomForTheFailure);
  if (room == nullptr) return false;
  std::free(room);
  ReservedOutOfMemory();
  if (reserve.load() == nullptr) {
    void* kept = std::malloc(kReserveSize);
    if (kept == nullptr) return false;
    reserve.store(kept);
  }
  std::set_new_handler(OnNewFailure);
  return true;
}

// Leaves operator new's handler alone: a library's caller owns it.
void RaiseOutOfMemory() {
  throw EOutOfMemory(ReservedOutOfMemory());
}

}  // namespace kelmora
