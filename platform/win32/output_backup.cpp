#include "platform/win32/output_backup.h"

#include "platform/win32/in_place_write.h"
#include "platform/win32/save_names.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform::win32 {

OutputBackup::~OutputBackup() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

// Not deleted on close: the copy must outlive a process that is killed. It
// is filled under a temporary name, shared for deletion so that it can then
// be renamed while open.
DWORD OutputBackup::Create(const Text& outputPath) {
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
  folder_ = FolderOf(outputPath);
  handle_ = CreateFreshFile(folder_ + u".kelmora-", u".tmp", kAccess, kShare, FILE_ATTRIBUTE_NORMAL,
                            path_);
  if (handle_ != INVALID_HANDLE_VALUE) return ERROR_SUCCESS;
  if (GetLastError() != ERROR_ACCESS_DENIED) return GetLastError();
  folder_ = TemporaryFolder();
  if (folder_.empty()) return GetLastError();
  handle_ = CreateFreshFile(folder_ + u".kelmora-", u".tmp", kAccess, kShare, FILE_ATTRIBUTE_NORMAL,
                            path_);
  return handle_ != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : GetLastError();
}

// The backup's own name only once it holds the whole old content: a file of
// that name is always a whole backup.
DWORD OutputBackup::Name(const Text& outputPath) {
  Text prefix = folder_ + u".";
  prefix += FileNameOf(outputPath);
  prefix += u".kelmora-backup-";
  Text named;
  const DWORD error = MoveToFreshName(path_, prefix, named);
  if (error == ERROR_SUCCESS) path_ = named;
  return error;
}

DWORD OutputBackup::Make(HANDLE output, const Text& outputPath, CopyBuffer buffer) {
  try {
    return Fill(output, outputPath, buffer);
  } catch (...) {
    // Names are built on the heap; a failed backup leaves no file even then.
    static_cast<void>(Remove());
    throw;
  }
}

DWORD OutputBackup::Fill(HANDLE output, const Text& outputPath, CopyBuffer buffer) {
  if (const DWORD error = Create(outputPath); error != ERROR_SUCCESS) return error;
  LARGE_INTEGER size{};
  DWORD error = GetFileSizeEx(output, &size) ? ERROR_SUCCESS : GetLastError();
  if (error == ERROR_SUCCESS) {
    error = CopyFromStart(output, static_cast<std::uint64_t>(size.QuadPart), handle_, buffer);
  }
  if (error == ERROR_SUCCESS && !FlushFileBuffers(handle_)) error = GetLastError();
  if (error == ERROR_SUCCESS) error = Name(outputPath);
  if (error != ERROR_SUCCESS) static_cast<void>(Remove());
  return error;
}

DWORD OutputBackup::RestoreTo(HANDLE output, CopyBuffer buffer) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_, &size)) return GetLastError();
  if (!SetFilePointerEx(output, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return GetLastError();
  if (const DWORD error =
          CopyFromStart(handle_, static_cast<std::uint64_t>(size.QuadPart), output, buffer);
      error != ERROR_SUCCESS) {
    return error;
  }
  if (const DWORD error = SetFileSize(output, size.QuadPart); error != ERROR_SUCCESS) return error;
  return FlushFileBuffers(output) ? ERROR_SUCCESS : GetLastError();
}

DWORD OutputBackup::Remove() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  if (path_.empty()) return ERROR_SUCCESS;
  const bool removed = DeleteFileW(WidePointer(path_)) != 0;
  const DWORD error = removed ? ERROR_SUCCESS : GetLastError();
  if (removed) path_.clear();
  return error;
}

}  // namespace kelmora::platform::win32
