#include "platform/win32/replace_over.h"

#include "platform/win32/replace_calls.h"
#include "platform/win32/save_names.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform::win32 {

namespace {

bool IsMissing(const Text& path) {
  return GetFileAttributesW(WidePointer(path)) == INVALID_FILE_ATTRIBUTES &&
         GetLastError() == ERROR_FILE_NOT_FOUND;
}

// ReplaceFileW has no write-through of its own (its flag for that is not
// supported), so the renames reach the disk as MoveFileExW's
// MOVEFILE_WRITE_THROUGH sends them: with the file flushed from a handle
// opened after them. The new content is in place whether or not this works;
// what it could not flush, the system writes back later as for any file.
void FlushReplaced(const Text& target) {
  const HANDLE file = CreateFileW(WidePointer(target), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(file);
  CloseHandle(file);
}

// ReplaceFileW failed with error. Documented for all errors but
// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: both files keep their names. With
// that one the old file lies under the backup's name and the new one under
// its own, and the output's name is free; the state of the names decides
// rather than the code, so that any error that leaves the name free is
// undone the same way. The new content takes the name only when the old
// cannot: a failed save that reports the old output kept must keep it.
ReplaceOutcome Recover(const Text& target, const Text& newPath, const Text& backup, DWORD error) {
  if (!IsMissing(target)) return {OutputHolds::Old, error};
  const ReplaceCalls& calls = CurrentReplaceCalls();
  if (calls.move(WidePointer(backup), WidePointer(target), MOVEFILE_WRITE_THROUGH)) {
    return {OutputHolds::Old, error};
  }
  if (calls.move(WidePointer(newPath), WidePointer(target), MOVEFILE_WRITE_THROUGH)) {
    calls.remove(WidePointer(backup));
    return {OutputHolds::New, ERROR_SUCCESS};
  }
  return {OutputHolds::Neither, error};
}

}  // namespace

ReplaceOutcome ReplaceExisting(const Text& target, const Text& newPath) {
  // Without a backup name, ERROR_UNABLE_TO_MOVE_REPLACEMENT means that the
  // old file is gone and the new one is not in its place.
  const Text random = RandomName();
  if (random.empty()) return {OutputHolds::Old, GetLastError()};
  const Text backup = FolderOf(target) + u".kelmora-" + random + u".old";
  const ReplaceCalls& calls = CurrentReplaceCalls();
  if (!calls.replace(WidePointer(target), WidePointer(newPath), WidePointer(backup), 0, nullptr,
                     nullptr)) {
    return Recover(target, newPath, backup, GetLastError());
  }
  calls.remove(WidePointer(backup));
  FlushReplaced(target);
  return {OutputHolds::New, ERROR_SUCCESS};
}

}  // namespace kelmora::platform::win32
