#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/win32/handle_io.h"
#include "platform/win32/in_place_write_win32.h"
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
  // longer the guard's to delete. An existing target is replaced by
  // ReplaceFileW, which gives the new file the old one's ACL, attributes and
  // alternate data streams, as a plain rename would not. With keepExisting a
  // target that has appeared since Begin stays, and the move fails with
  // ERROR_ALREADY_EXISTS or ERROR_FILE_EXISTS.
  bool MoveOver(const Text& target, bool targetExists, bool keepExisting) {
    AcquireSRWLockExclusive(&pendingLock);
    DWORD error = ERROR_OPERATION_ABORTED;
    const DWORD replace = keepExisting ? 0 : MOVEFILE_REPLACE_EXISTING;
    if (!path_.empty()) {
      kept_ = targetExists ? ReplaceFileW(win32::WidePointer(target), win32::WidePointer(path_),
                                          nullptr, 0, nullptr, nullptr) != 0
                           : MoveFileExW(win32::WidePointer(path_), win32::WidePointer(target),
                                         replace | MOVEFILE_WRITE_THROUGH) != 0;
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

// How the save reaches the output.
enum class Route {
  Replace,  // a new file beside it, moved over it
  InPlace,  // the output itself overwritten, its new size reserved first
  Direct,   // a device or a pipe, or a link with no target: opened and written
};

// The file that path leads to once links are followed, as a path the wide
// calls take; path itself when nothing is there yet. Asked of every existing
// path: wine shows a symbolic link of the host as the plain file it leads to,
// without the reparse-point attribute. Empty for a link whose target does not
// exist.
Text FollowLink(const Text& path) {
  const DWORD attributes = GetFileAttributesW(win32::WidePointer(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return path;
  const HANDLE file = CreateFileW(win32::WidePointer(path), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool dangling = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                          (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
    return dangling ? Text() : path;
  }
  std::wstring resolved(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length < resolved.size()) break;
    resolved.resize(length + 1);
  }
  CloseHandle(file);
  if (length == 0) return path;
  return win32::TextFromWide(resolved.data(), length);
}

// A file for pieces that go in place at the commit, gone once closed, also
// when the process ends without closing it.
HANDLE CreateSpool() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length >= folder.size()) return INVALID_HANDLE_VALUE;
  const Text prefix = win32::TextFromWide(folder.data(), length) + u".kelmora-spool-" +
                      DecimalText(GetCurrentProcessId()) + u"-";
  for (unsigned attempt = 0;; ++attempt) {
    const Text path = prefix + DecimalText(attempt) + u".tmp";
    const HANDLE handle =
        CreateFileW(win32::WidePointer(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS ||
        attempt + 1 == kNameAttempts) {
      return handle;
    }
  }
}

SaveResult Failed(SaveStep step, DWORD error) {
  return SaveResult{step, static_cast<int>(error)};
}

void CloseIfOpen(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

}  // namespace

struct FileSave::State {
  Route route = Route::Replace;
  Text target;
  bool targetExists = false;
  bool keepExisting = false;              // the move must not take a name that exists
  HANDLE output = INVALID_HANDLE_VALUE;   // Direct, InPlace: the output itself
  HANDLE spool = INVALID_HANDLE_VALUE;    // InPlace: the pieces so far
  std::unique_ptr<NewFileGuard> newFile;  // Replace: the file beside the output
  HANDLE newHandle = INVALID_HANDLE_VALUE;
  std::uint64_t written = 0;

  ~State() {
    CloseIfOpen(output);
    CloseIfOpen(spool);
  }

  SaveResult ChooseRoute(const Text& path);
};

// An existing output must be one that could be opened for writing and held
// alone, as truncating it in place would need. This keeps what the user sees
// for a read-only output or a folder (access denied) and for one that another
// program holds open (sharing violation), which the rename alone would not
// always refuse or would refuse with other codes.
SaveResult FileSave::State::ChooseRoute(const Text& path) {
  target = FollowLink(path);
  if (target.empty()) {
    // A link whose target does not exist: opening it creates the target.
    target = path;
    output = CreateFileW(win32::WidePointer(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return Failed(SaveStep::Create, GetLastError());
    route = Route::Direct;
    return SaveResult{};
  }
  const HANDLE probe = CreateFileW(win32::WidePointer(target), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return Failed(SaveStep::Create, error);
    route = Route::Replace;
    return SaveResult{};
  }
  targetExists = true;
  output = probe;
  if (GetFileType(probe) != FILE_TYPE_DISK) {
    route = Route::Direct;
    return SaveResult{};
  }
  // Windows never truncates a read-only file, whoever asks; where the open
  // itself lets a privileged user through (wine run as root), the attribute
  // still refuses it.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(probe, &info)) return Failed(SaveStep::Create, GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Failed(SaveStep::Create, ERROR_ACCESS_DENIED);
  }
  // A new file moved over it would leave the other names with the old content.
  if (info.nNumberOfLinks > 1) {
    route = Route::InPlace;
    return SaveResult{};
  }
  CloseIfOpen(output);
  route = Route::Replace;
  return SaveResult{};
}

FileSave::FileSave() = default;
FileSave::~FileSave() = default;

SaveResult FileSave::Begin(const Text& path, ExistingPath existing) {
  state_ = std::make_unique<State>();
  State& state = *state_;
  if (existing == ExistingPath::Keep) {
    // The name itself, not where a link leads: a link there, even one to
    // nothing, is something the user has put there.
    state.keepExisting = true;
    state.target = path;
    if (GetFileAttributesW(win32::WidePointer(path)) != INVALID_FILE_ATTRIBUTES) {
      return Failed(SaveStep::Exists, ERROR_FILE_EXISTS);
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return Failed(SaveStep::Create, error);
  } else if (const SaveResult chosen = state.ChooseRoute(path);
             chosen.failedStep != SaveStep::None) {
    return chosen;
  }
  if (state.route != Route::Replace) return SaveResult{};
  Text newPath;
  state.newHandle = CreateNewFile(FolderOf(state.target), newPath);
  if (state.newHandle == INVALID_HANDLE_VALUE) return Failed(SaveStep::Create, GetLastError());
  state.newFile = std::make_unique<NewFileGuard>(newPath, state.newHandle);
  return SaveResult{};
}

SaveResult FileSave::Write(const std::uint8_t* data, std::size_t size) {
  State& state = *state_;
  HANDLE destination = state.output;
  if (state.route == Route::Replace) {
    destination = state.newHandle;
  } else if (state.route == Route::InPlace) {
    if (state.spool == INVALID_HANDLE_VALUE && size > 0) {
      state.spool = CreateSpool();
      if (state.spool == INVALID_HANDLE_VALUE) return Failed(SaveStep::Write, GetLastError());
    }
    destination = state.spool;
  }
  if (!win32::WriteAll(destination, data, size)) {
    return Failed(SaveStep::Write, GetLastError());
  }
  state.written += size;
  return SaveResult{};
}

SaveResult FileSave::Commit(const std::uint8_t* last, std::size_t size) {
  State& state = *state_;
  switch (state.route) {
    case Route::Direct: {
      if (!win32::WriteAll(state.output, last, size)) {
        return Failed(SaveStep::Write, GetLastError());
      }
      const bool closed = CloseHandle(state.output) != 0;
      state.output = INVALID_HANDLE_VALUE;
      return closed ? SaveResult{} : Failed(SaveStep::Write, GetLastError());
    }
    case Route::InPlace: {
      DWORD error = win32::WriteInPlace(state.output, state.spool, state.written, last, size);
      const bool closed = CloseHandle(state.output) != 0;
      state.output = INVALID_HANDLE_VALUE;
      if (error == ERROR_SUCCESS && !closed) error = GetLastError();
      return error == ERROR_SUCCESS ? SaveResult{} : Failed(SaveStep::Write, error);
    }
    case Route::Replace:
      break;
  }
  if (!win32::WriteAll(state.newHandle, last, size)) {
    return Failed(SaveStep::Write, GetLastError());
  }
  if (!FlushFileBuffers(state.newHandle)) return Failed(SaveStep::Write, GetLastError());
  if (!state.newFile->CloseNow()) return Failed(SaveStep::Write, GetLastError());
  if (!state.newFile->MoveOver(state.target, state.targetExists, state.keepExisting)) {
    const DWORD error = GetLastError();
    const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return Failed(state.keepExisting && taken ? SaveStep::Exists : SaveStep::Create, error);
  }
  return SaveResult{};
}

SaveResult ReplaceFileContents(const Text& path, const std::uint8_t* data, std::size_t size) {
  FileSave save;
  if (const SaveResult begun = save.Begin(path); begun.failedStep != SaveStep::None) return begun;
  return save.Commit(data, size);
}

}  // namespace kelmora::platform
