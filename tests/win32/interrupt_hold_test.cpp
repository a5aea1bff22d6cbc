// Ctrl+C while a save holds interrupts: the process must not end before the
// save lets it.

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/file_save_system.h"

namespace kelmora {
namespace {

HANDLE reached = nullptr;

// Registered first, so called last: it stands for the default handler that
// would end the process, and stops the event there instead.
BOOL WINAPI NoteInterrupt(DWORD /*event*/) {
  SetEvent(reached);
  return TRUE;
}

TEST(InterruptHoldTest, CtrlCWaitsUntilReleased) {
  // A console of the test's own, so that the event reaches no other process.
  FreeConsole();
  if (!AllocConsole()) GTEST_SKIP() << "no console: " << GetLastError();
  reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, reached);
  SetConsoleCtrlHandler(NoteInterrupt, TRUE);

  platform::SaveSystem system;
  system.HoldInterrupts();
  const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
  const DWORD whileHeld = sent ? WaitForSingleObject(reached, 500) : WAIT_FAILED;
  system.ReleaseInterrupts();
  const DWORD afterRelease = sent ? WaitForSingleObject(reached, 10'000) : WAIT_FAILED;

  SetConsoleCtrlHandler(NoteInterrupt, FALSE);
  CloseHandle(reached);
  FreeConsole();
  if (!sent) GTEST_SKIP() << "Ctrl+C cannot be sent here";
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), whileHeld) << "Ctrl+C went on while held";
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), afterRelease) << "Ctrl+C lost after release";
}

}  // namespace
}  // namespace kelmora
