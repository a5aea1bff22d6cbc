#include <windows.h>

#include <new>
#include <vector>

#include "platform/thread_start.h"

namespace kelmora::platform {

struct ThreadStarter::Threads {
  struct Start {
    void (*entry)(void* argument);
    void* argument;
  };

  std::vector<Start> starts;  // reserved: their places never move
  std::vector<HANDLE> running;

  static DWORD WINAPI Run(LPVOID start) {
    const Start& what = *static_cast<const Start*>(start);
    what.entry(what.argument);
    return 0;
  }
};

ThreadStarter::ThreadStarter(unsigned most) noexcept {
  try {
    threads_ = std::make_unique<Threads>();
    threads_->starts.reserve(most);
    threads_->running.reserve(most);
  } catch (...) {
    threads_.reset();
  }
}

ThreadStarter::~ThreadStarter() {
  JoinAll();
}

bool ThreadStarter::Start(void (*entry)(void* argument), void* argument) noexcept {
  if (!threads_ || threads_->starts.size() == threads_->starts.capacity()) return false;
  Threads& threads = *threads_;
  threads.starts.push_back({entry, argument});  // reserved: cannot throw
  const HANDLE thread = CreateThread(nullptr, 0, Threads::Run, &threads.starts.back(), 0, nullptr);
  if (thread == nullptr) {
    threads.starts.pop_back();
    return false;
  }
  threads.running.push_back(thread);  // reserved: cannot throw
  return true;
}

void ThreadStarter::JoinAll() noexcept {
  if (!threads_) return;
  for (const HANDLE thread : threads_->running) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  threads_->running.clear();
}

struct SleepSpot::Parts {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

SleepSpot::SleepSpot() : parts_(std::make_unique<Parts>()) {}
SleepSpot::~SleepSpot() = default;

void SleepSpot::Relax() noexcept {
  YieldProcessor();
}

void SleepSpot::Lock() noexcept {
  AcquireSRWLockExclusive(&parts_->lock);
}

void SleepSpot::Unlock() noexcept {
  ReleaseSRWLockExclusive(&parts_->lock);
}

void SleepSpot::Sleep() noexcept {
  SleepConditionVariableSRW(&parts_->condition, &parts_->lock, INFINITE, 0);
}

void SleepSpot::WakeAllLocked() noexcept {
  WakeAllConditionVariable(&parts_->condition);
}

}  // namespace kelmora::platform
