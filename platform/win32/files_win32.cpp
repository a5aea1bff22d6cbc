#include <windows.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform {

OpenedFile OpenFileForReading(const Text& path) {
  OpenedFile result;
  // Shared for reading only: nobody may change the file while it is loaded.
  const HANDLE handle = CreateFileW(win32::WidePointer(path), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    result.errorCode = static_cast<int>(GetLastError());
    return result;
  }
  result.opened = true;
  result.handle = reinterpret_cast<FileHandle>(handle);
  return result;
}

std::int64_t MeasureFileSize(FileHandle file) {
  const HANDLE handle = win32::AsHandle(file);
  LARGE_INTEGER here{};
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &here, FILE_CURRENT) ||
      !SetFilePointerEx(handle, LARGE_INTEGER{}, &end, FILE_END) ||
      !SetFilePointerEx(handle, here, nullptr, FILE_BEGIN)) {
    return -1;
  }
  return end.QuadPart;
}

std::size_t ReadFromFile(FileHandle file, std::uint8_t* buffer, std::size_t count) {
  const HANDLE handle = win32::AsHandle(file);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t piece = std::min(count - done, win32::kMaxTransfer);
    DWORD got = 0;
    if (!ReadFile(handle, buffer + done, static_cast<DWORD>(piece), &got, nullptr) || got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

std::size_t ReadFromFileAt(FileHandle file, std::int64_t offset, std::uint8_t* buffer,
                           std::size_t count) {
  const HANDLE handle = win32::AsHandle(file);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t piece = std::min(count - done, win32::kMaxTransfer);
    const auto at = static_cast<std::uint64_t>(offset) + done;
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(handle, buffer + done, static_cast<DWORD>(piece), &got, &place) || got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

void CloseFile(FileHandle file) {
  CloseHandle(win32::AsHandle(file));
}

}  // namespace kelmora::platform
