#pragma once

// The calls that put a new file in the place of an existing output and
// recover from a replace that stopped half way, behind a table: the failures
// ReplaceFileW documents come from the file system's state at one moment,
// which no test can bring about, so tests put scripted calls in their place.

#include <windows.h>

namespace kelmora::platform::win32 {

struct ReplaceCalls {
  BOOL(WINAPI* replace)
  (LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
   LPVOID reserved) = ReplaceFileW;
  BOOL(WINAPI* move)(LPCWSTR from, LPCWSTR to, DWORD flags) = MoveFileExW;
  BOOL(WINAPI* remove)(LPCWSTR path) = DeleteFileW;
};

const ReplaceCalls& CurrentReplaceCalls();
// Puts calls in place of the current ones and returns those.
ReplaceCalls SetReplaceCalls(const ReplaceCalls& calls);

}  // namespace kelmora::platform::win32
