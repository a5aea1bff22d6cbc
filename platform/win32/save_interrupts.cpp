#include "platform/win32/save_interrupts.h"

#include "platform/win32/wide_text.h"

namespace kelmora::platform::win32 {

namespace {

// The console's handlers run on a thread of their own; the lock keeps the
// removal of the new file apart from the steps that rename it.
SRWLOCK newFileLock = SRWLOCK_INIT;
Text* pendingPath = nullptr;  // null while there is nothing to clean up

BOOL WINAPI RemoveNewFileOnInterrupt(DWORD /*event*/) {
  AcquireSRWLockExclusive(&newFileLock);
  // The file may still be open for writing; it was opened to allow deletion,
  // so it is gone once the process has ended. Forgetting its name makes a
  // rename that comes after this fail instead of bringing the file back.
  if (pendingPath != nullptr) {
    DeleteFileW(WidePointer(*pendingPath));
    pendingPath->clear();
  }
  ReleaseSRWLockExclusive(&newFileLock);
  return FALSE;  // the default handler ends the process
}

// Held exclusively by the saving thread; an interrupt waits for a share.
SRWLOCK holdLock = SRWLOCK_INIT;

BOOL WINAPI WaitWhileHeld(DWORD /*event*/) {
  AcquireSRWLockShared(&holdLock);
  ReleaseSRWLockShared(&holdLock);
  return FALSE;  // on to the handlers before, and the default one that ends the process
}

}  // namespace

NewFile::NewFile(const Text& path, HANDLE handle) : path_(path), handle_(handle) {
  AcquireSRWLockExclusive(&newFileLock);
  pendingPath = &path_;
  ReleaseSRWLockExclusive(&newFileLock);
  SetConsoleCtrlHandler(RemoveNewFileOnInterrupt, TRUE);
}

NewFile::~NewFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  AcquireSRWLockExclusive(&newFileLock);
  if (!kept_ && !path_.empty()) DeleteFileW(WidePointer(path_));
  pendingPath = nullptr;
  ReleaseSRWLockExclusive(&newFileLock);
  SetConsoleCtrlHandler(RemoveNewFileOnInterrupt, FALSE);
}

bool NewFile::Close() {
  const bool closed = CloseHandle(handle_) != 0;
  handle_ = INVALID_HANDLE_VALUE;
  return closed;
}

bool NewFile::Settle(const std::function<bool(const Text& path)>& step) {
  AcquireSRWLockExclusive(&newFileLock);
  const bool there = !path_.empty();
  if (there) {
    kept_ = step(path_);
    if (kept_ && pendingPath == &path_) pendingPath = nullptr;
  }
  ReleaseSRWLockExclusive(&newFileLock);
  return there;
}

// The handler is added after the lock is taken, so that an interrupt that
// finds it always waits; and removed after the lock is given back, since
// the system may hold its list of handlers while one of them waits.
void HoldInterrupts() {
  AcquireSRWLockExclusive(&holdLock);
  SetConsoleCtrlHandler(WaitWhileHeld, TRUE);
}

void ReleaseInterrupts() {
  ReleaseSRWLockExclusive(&holdLock);
  SetConsoleCtrlHandler(WaitWhileHeld, FALSE);
}

}  // namespace kelmora::platform::win32
