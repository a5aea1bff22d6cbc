#pragma once

#include <pthread.h>

#include <memory>

namespace kelmora::platform::posix {

// Where the threads that a caller starts at once first run. Left to itself,
// Linux may queue a new thread behind its creator on the creator's processor
// while another lies idle (seen on virtual machines, whose idle processors
// look busy to it): then the two take turns for milliseconds. So each thread
// starts on a processor of its own, where there are enough, and from there
// may run anywhere its creator may.
class ThreadPlacement {
 public:
  // Reads the calling thread's processors and the one it runs on.
  ThreadPlacement() noexcept;
  ~ThreadPlacement();
  ThreadPlacement(const ThreadPlacement&) = delete;
  ThreadPlacement& operator=(const ThreadPlacement&) = delete;

  // Has the place-th thread started with attributes start on its own
  // processor; place counts from 1.
  void Place(pthread_attr_t& attributes, unsigned place) const noexcept;

  // Called on the started thread: lets it run wherever its creator may.
  void Release() const noexcept;

 private:
  struct Processors;
  std::unique_ptr<Processors> processors_;  // none: threads start where the system puts them
};

}  // namespace kelmora::platform::posix
