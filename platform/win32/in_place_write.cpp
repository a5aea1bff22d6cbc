#include "platform/win32/in_place_write.h"

#include <algorithm>

#include "platform/win32/handle_io.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform::win32 {

namespace {

// Clusters for the new size, taken without moving the end of the file. Where
// the file system does not take an allocation size, the file is grown to the
// new size instead and put back on failure.
DWORD Reserve(HANDLE file, std::int64_t oldSize, std::int64_t newSize) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = newSize;
  if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) {
    return ERROR_SUCCESS;
  }
  const DWORD refused = GetLastError();
  if (refused != ERROR_INVALID_PARAMETER && refused != ERROR_NOT_SUPPORTED &&
      refused != ERROR_INVALID_FUNCTION && refused != ERROR_CALL_NOT_IMPLEMENTED) {
    return refused;
  }
  if (newSize <= oldSize) return ERROR_SUCCESS;
  const DWORD error = SetFileSize(file, newSize);
  if (error != ERROR_SUCCESS) static_cast<void>(SetFileSize(file, oldSize));
  return error;
}

}  // namespace

DWORD SetFileSize(HANDLE file, std::int64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = size;
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

DWORD CopyFromStart(HANDLE from, std::uint64_t size, HANDLE to, CopyBuffer buffer) {
  if (!SetFilePointerEx(from, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return GetLastError();
  for (std::uint64_t done = 0; done < size;) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(size - done, buffer.size));
    DWORD got = 0;
    if (!ReadFile(from, buffer.bytes, wanted, &got, nullptr)) return GetLastError();
    if (got == 0) return ERROR_HANDLE_EOF;  // from lost bytes it had
    if (!WriteAll(to, buffer.bytes, got)) {
      return GetLastError();
    }
    done += got;
  }
  return ERROR_SUCCESS;
}

DWORD WriteInPlace(HANDLE output, HANDLE spool, std::uint64_t spoolSize, const std::uint8_t* last,
                   std::size_t lastSize, CopyBuffer buffer) {
  LARGE_INTEGER oldSize{};
  if (!GetFileSizeEx(output, &oldSize)) return GetLastError();
  const auto newSize = static_cast<std::int64_t>(spoolSize + lastSize);
  if (const DWORD error = Reserve(output, oldSize.QuadPart, newSize); error != ERROR_SUCCESS) {
    return error;
  }
  // Written over the old bytes from the start and cut to size afterwards:
  // truncating first would give back the clusters just reserved.
  if (!SetFilePointerEx(output, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return GetLastError();
  if (spool != INVALID_HANDLE_VALUE) {
    if (const DWORD error = CopyFromStart(spool, spoolSize, output, buffer);
        error != ERROR_SUCCESS) {
      return error;
    }
  }
  if (!WriteAll(output, last, lastSize)) return GetLastError();
  if (const DWORD error = SetFileSize(output, newSize); error != ERROR_SUCCESS) return error;
  return FlushFileBuffers(output) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace kelmora::platform::win32
