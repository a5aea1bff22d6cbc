#pragma once

#include <memory>

// What RunTogether and ThreadTeam need of the system, inside this layer.
namespace kelmora::platform {

// Starts the threads that a caller runs side by side and waits for their
// end. Where the system lets it choose, each starts on a processor of its
// own and may then run wherever its creator may.
class ThreadStarter {
 public:
  // Room for up to most threads; none where even that cannot be had.
  explicit ThreadStarter(unsigned most) noexcept;
  // Waits for the threads still running.
  ~ThreadStarter();
  ThreadStarter(const ThreadStarter&) = delete;
  ThreadStarter& operator=(const ThreadStarter&) = delete;

  // Starts entry(argument) on a thread of its own; false where none could be
  // had, or none is left of most.
  bool Start(void (*entry)(void* argument), void* argument) noexcept;

  // Waits for every thread started to end.
  void JoinAll() noexcept;

 private:
  struct Threads;
  std::unique_ptr<Threads> threads_;
};

// A lock and a condition: threads sleep here until another changes what
// they wait for.
class SleepSpot {
 public:
  // Raises std::bad_alloc where it cannot be had.
  SleepSpot();
  ~SleepSpot();
  SleepSpot(const SleepSpot&) = delete;
  SleepSpot& operator=(const SleepSpot&) = delete;

  // Returns once done() holds, asked under the lock.
  template <class Done>
  void SleepUntil(const Done& done) {
    Lock();
    while (!done()) Sleep();
    Unlock();
  }

  // Runs change() under the lock, then wakes every sleeper to ask again.
  template <class Change>
  void WakeAll(const Change& change) {
    Lock();
    change();
    WakeAllLocked();
    Unlock();
  }

  // A moment's pause for a thread that keeps looking: it lets the
  // processor's other thread run.
  static void Relax() noexcept;

 private:
  void Lock() noexcept;
  void Unlock() noexcept;
  void Sleep() noexcept;
  void WakeAllLocked() noexcept;

  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace kelmora::platform
