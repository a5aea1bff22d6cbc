#include <pthread.h>

#include <new>
#include <vector>

#include "platform/posix/thread_placement.h"
#include "platform/thread_start.h"

namespace kelmora::platform {

struct ThreadStarter::Threads {
  struct Start {
    Threads* threads;
    void (*entry)(void* argument);
    void* argument;
  };

  posix::ThreadPlacement placement;
  std::vector<Start> starts;  // reserved: their places never move
  std::vector<pthread_t> running;

  static void* Run(void* start) {
    const Start& what = *static_cast<const Start*>(start);
    what.threads->placement.Release();
    what.entry(what.argument);
    return nullptr;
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
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  threads.starts.push_back({&threads, entry, argument});  // reserved: cannot throw
  threads.placement.Place(attributes, static_cast<unsigned>(threads.starts.size()));
  pthread_t thread{};
  const bool started =
      pthread_create(&thread, &attributes, Threads::Run, &threads.starts.back()) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    threads.starts.pop_back();
    return false;
  }
  threads.running.push_back(thread);  // reserved: cannot throw
  return true;
}

void ThreadStarter::JoinAll() noexcept {
  if (!threads_) return;
  for (const pthread_t thread : threads_->running) pthread_join(thread, nullptr);
  threads_->running.clear();
}

struct SleepSpot::Parts {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;

  Parts() = default;
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;
  ~Parts() {
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&lock);
  }
};

SleepSpot::SleepSpot() : parts_(std::make_unique<Parts>()) {}
SleepSpot::~SleepSpot() = default;

void SleepSpot::Relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void SleepSpot::Lock() noexcept {
  pthread_mutex_lock(&parts_->lock);
}

void SleepSpot::Unlock() noexcept {
  pthread_mutex_unlock(&parts_->lock);
}

void SleepSpot::Sleep() noexcept {
  pthread_cond_wait(&parts_->condition, &parts_->lock);
}

void SleepSpot::WakeAllLocked() noexcept {
  pthread_cond_broadcast(&parts_->condition);
}

}  // namespace kelmora::platform
