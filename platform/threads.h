#pragma once

#include <functional>
#include <memory>

namespace kelmora::platform {

// How many processors this process may use at once: those its affinity
// allows, within its control group's CPU quota (Linux), at most 16; at
// least 1. Where the programs use one thread only (32-bit Windows), 1.
unsigned UsableProcessors() noexcept;

// Does work(0) on the caller's thread and work(1) ... work(count - 1) on
// threads of their own, side by side; all of it is done when it returns.
// Work that finds no thread to run on is done on the caller's thread. The
// work must not raise.
void RunTogether(unsigned count, const std::function<void(unsigned index)>& work) noexcept;

// Threads kept for many runs of work side by side, so that a run does not
// wait for threads to start and end: for work done in short rounds. No
// thread outlives the team.
class ThreadTeam {
 public:
  // Starts count - 1 threads, or as many of them as can be had.
  explicit ThreadTeam(unsigned count) noexcept;
  ~ThreadTeam();
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  // What RunTogether does, on the team's threads: work(0) on the caller's
  // thread, work(1) ... work(count - 1) on the team's, side by side; what
  // finds no thread of the team is done on the caller's thread. All of it is
  // done when it returns. One run at a time; the work must not raise.
  void Run(unsigned count, const std::function<void(unsigned index)>& work) noexcept;

 private:
  struct Members;
  std::unique_ptr<Members> members_;  // none: every run on the caller's thread
};

}  // namespace kelmora::platform
