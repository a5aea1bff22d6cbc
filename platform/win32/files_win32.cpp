#include <windows.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform {

OpenedFile OpenFileForReading(const Text& path, FifoOpen) {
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

namespace {

// Reads up to count bytes by ReadFile calls of at most kMaxTransfer bytes
// each, from the handle's position or, with place(done) giving one, from an
// offset, until they are all there, the end comes or a call fails. Returns
// how many arrived.
template <typename Place>
std::size_t ReadPieces(FileHandle file, std::uint8_t* buffer, std::size_t count,
                       const Place& place) {
  const HANDLE handle = win32::AsHandle(file);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t piece = std::min(count - done, win32::kMaxTransfer);
    OVERLAPPED at{};
    DWORD got = 0;
    if (!ReadFile(handle, buffer + done, static_cast<DWORD>(piece), &got, place(done, at)) ||
        got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

}  // namespace

std::size_t ReadFromFile(FileHandle file, std::uint8_t* buffer, std::size_t count) {
  return ReadPieces(file, buffer, count,
                    [](std::size_t, OVERLAPPED&) -> OVERLAPPED* { return nullptr; });
}

std::size_t ReadFromFileAt(FileHandle file, std::int64_t offset, std::uint8_t* buffer,
                           std::size_t count) {
  return ReadPieces(file, buffer, count, [offset](std::size_t done, OVERLAPPED& at) {
    const auto position = static_cast<std::uint64_t>(offset) + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    return &at;
  });
}

void CloseFile(FileHandle file) {
  CloseHandle(win32::AsHandle(file));
}

}  // namespace kelmora::platform
