#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/win32/handle_io.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform {

namespace {

// How many names the new file tries before it gives up.
constexpr unsigned kNameAttempts = 1000;

// The new file while it exists, so that Ctrl+C or closing the console does not
// leave it behind. The console's handler runs on a thread of its own; the lock
// keeps it from deleting the file while the main thread renames it.
SRWLOCK pendingLock = SRWLOCK_INIT;
Text* pendingPath = nullptr;  // null while there is nothing to clean up

BOOL WINAPI DeleteNewFileOnInterrupt(DWORD /*event*/) {
  AcquireSRWLockExclusive(&pendingLock);
  // The file may still be open for writing; it was opened to allow deletion,
  // so it is gone once the process has ended. Forgetting it makes a rename
  // that comes after this fail instead of bringing the file back.
  if (pendingPath != nullptr) {
    DeleteFileW(win32::WidePointer(*pendingPath));
    pendingPath->clear();
  }
  ReleaseSRWLockExclusive(&pendingLock);
  return FALSE;  // the default handler ends the process
}

class NewFileGuard {
 public:
  NewFileGuard(const Text& path, HANDLE handle) : path_(path), handle_(handle) {
    AcquireSRWLockExclusive(&pendingLock);
    pendingPath = &path_;
    ReleaseSRWLockExclusive(&pendingLock);
    SetConsoleCtrlHandler(DeleteNewFileOnInterrupt, TRUE);
  }
  ~NewFileGuard() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    AcquireSRWLockExclusive(&pendingLock);
    if (!kept_ && !path_.empty()) DeleteFileW(win32::WidePointer(path_));
    pendingPath = nullptr;
    ReleaseSRWLockExclusive(&pendingLock);
    SetConsoleCtrlHandler(DeleteNewFileOnInterrupt, FALSE);
  }
  NewFileGuard(const NewFileGuard&) = delete;
  NewFileGuard& operator=(const NewFileGuard&) = delete;

  bool CloseNow() {
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

  // Renames the new file over target; from then on it is the output and no
  // longer the guard's to delete.
  bool MoveOver(const Text& target) {
    AcquireSRWLockExclusive(&pendingLock);
    DWORD error = ERROR_OPERATION_ABORTED;
    if (!path_.empty()) {
      kept_ = MoveFileExW(win32::WidePointer(path_), win32::WidePointer(target),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      error = GetLastError();
    }
    ReleaseSRWLockExclusive(&pendingLock);
    SetLastError(error);
    return kept_;
  }

 private:
  Text path_;
  HANDLE handle_;
  bool kept_ = false;
};

// The folder part of path, its last separator included, so that the new file
// lies on the same volume as the output and the rename cannot turn into a copy.
Text FolderOf(const Text& path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  if (separator != Text::npos) return path.substr(0, separator + 1);
  // "C:name" lies in the current folder of drive C:, which "C:" names.
  if (path.size() >= 2 && path[1] == u':') return path.substr(0, 2);
  return Text();
}

HANDLE CreateNewFile(const Text& folder, Text& createdPath) {
  const Text prefix = folder + u".kelmora-" + DecimalText(GetCurrentProcessId()) + u"-";
  for (unsigned attempt = 0;; ++attempt) {
    createdPath = prefix + DecimalText(attempt) + u".tmp";
    // Shared for deletion only, so that the interrupt handler can remove it.
    const HANDLE handle =
        CreateFileW(win32::WidePointer(createdPath), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS ||
        attempt + 1 == kNameAttempts) {
      return handle;
    }
  }
}

// An existing output must be one that could be opened for writing and held
// alone, as truncating it in place would need. This keeps what the user sees
// for a read-only output or a folder (access denied) and for one that another
// program holds open (sharing violation), which the rename alone would not
// always refuse or would refuse with other codes.
DWORD ProbeExistingOutput(const Text& path) {
  const HANDLE probe = CreateFileW(win32::WidePointer(path), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
  }
  // Windows never truncates a read-only file, whoever asks; where the open
  // itself lets a privileged user through (wine run as root), the attribute
  // still refuses it.
  BY_HANDLE_FILE_INFORMATION info{};
  const bool readOnly = GetFileInformationByHandle(probe, &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  CloseHandle(probe);
  return readOnly ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

SaveResult Failed(SaveStep step, DWORD error) {
  return SaveResult{step, static_cast<int>(error)};
}

}  // namespace

SaveResult ReplaceFileContents(const Text& path, const std::uint8_t* data, std::size_t size) {
  if (const DWORD error = ProbeExistingOutput(path); error != ERROR_SUCCESS) {
    return Failed(SaveStep::Create, error);
  }

  Text newPath;
  const HANDLE handle = CreateNewFile(FolderOf(path), newPath);
  if (handle == INVALID_HANDLE_VALUE) return Failed(SaveStep::Create, GetLastError());
  NewFileGuard guard(newPath, handle);

  if (!win32::WriteAll(handle, data, size)) return Failed(SaveStep::Write, GetLastError());
  if (!FlushFileBuffers(handle)) return Failed(SaveStep::Write, GetLastError());
  if (!guard.CloseNow()) return Failed(SaveStep::Write, GetLastError());
  if (!guard.MoveOver(path)) return Failed(SaveStep::Create, GetLastError());
  return SaveResult{};
}

}  // namespace kelmora::platform
