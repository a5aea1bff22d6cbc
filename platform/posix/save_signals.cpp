#include "platform/posix/save_signals.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace kelmora::platform::posix {

namespace {

// Every signal whose default action ends the process, apart from the real-time
// ones, which are added at run time (their numbers are not constants).
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Raised by faults in the program itself: holding them back would not stop
// them, the kernel ends a process that faults with them blocked.
constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// The file to remove while there is one. Plain storage: the handler may only
// make async-signal-safe calls.
char pendingFile[PATH_MAX + 64];
volatile sig_atomic_t pendingSet = 0;
struct sigaction previousActions[NSIG];

extern "C" void RemovePendingFileAndEnd(int signalNumber) {
  if (pendingSet != 0) unlink(pendingFile);
  // Ends the process by the same signal once the handler returns, as the
  // default action would have, so that the parent sees what happened.
  static_cast<void>(signal(signalNumber, SIG_DFL));
  static_cast<void>(raise(signalNumber));
}

bool IsAtDefault(int signalNumber) {
  struct sigaction current {};
  if (sigaction(signalNumber, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

}  // namespace

SaveSignals::SaveSignals() {
  sigemptyset(&atDefault_);
  for (const int number : kEndingSignals) {
    if (IsAtDefault(number)) sigaddset(&atDefault_, number);
  }
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    if (IsAtDefault(number)) sigaddset(&atDefault_, number);
  }
}

SaveSignals::~SaveSignals() {
  Release();
  ForgetFile();
  if (!installed_) return;
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&atDefault_, number) == 1) sigaction(number, &previousActions[number], nullptr);
  }
}

void SaveSignals::RemoveOnSignal(const std::string& path) {
  // The handlers are off while the name changes: a signal in between must not
  // find half a name.
  pendingSet = 0;
  const std::size_t length = std::min(path.size(), sizeof pendingFile - 1);
  std::memcpy(pendingFile, path.data(), length);
  pendingFile[length] = '\0';
  pendingSet = 1;
  hasFile_ = true;
  if (installed_) return;
  struct sigaction action {};
  action.sa_handler = RemovePendingFileAndEnd;
  sigemptyset(&action.sa_mask);
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&atDefault_, number) == 1) {
      sigaction(number, &action, &previousActions[number]);
    }
  }
  installed_ = true;
}

void SaveSignals::ForgetFile() {
  if (!hasFile_) return;
  pendingSet = 0;
  hasFile_ = false;
}

bool SaveSignals::Hold() {
  if (held_) return false;
  sigset_t held = atDefault_;
  for (const int number : kFaultSignals) sigdelset(&held, number);
  sigprocmask(SIG_BLOCK, &held, &previousMask_);
  held_ = true;
  return true;
}

void SaveSignals::Release() {
  if (!held_) return;
  held_ = false;
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace kelmora::platform::posix
