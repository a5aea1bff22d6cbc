/*
 * Moves bytes through open handles and sets where a file ends. CopyFromStart hands each piece it
 * reads to WriteAll before reading the next, so one buffer serves any length.
 */
#include "platform/win32/handle_io.h"

#include <algorithm>
#include <cstdint>

#include "platform/win32/wide_text.h"

namespace kelmora::platform::win32 {

bool WriteAll(HANDLE handle, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const bool countsCharacters = GetFileType(handle) == FILE_TYPE_CHAR;
  while (size > 0) {
    const std::size_t piece = std::min(size, kMaxTransfer);
    DWORD written = 0;
    if (!WriteFile(handle, bytes, static_cast<DWORD>(piece), &written, nullptr)) return false;
    // Taking a console's smaller count at its word would send the end of the piece twice.
    const std::size_t taken = countsCharacters ? piece : std::min<std::size_t>(written, piece);
    if (taken == 0) {
      // WriteFile succeeded here, so it left no error for the caller to read.
      SetLastError(ERROR_HANDLE_DISK_FULL);
      return false;
    }
    bytes += taken;
    size -= taken;
  }
  return true;
}

DWORD SetFileSize(HANDLE file, std::int64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = size;
  // SetEndOfFile cuts or extends at the current position, so the seek comes first.
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

DWORD CopyFromStart(HANDLE from, std::uint64_t size, HANDLE to, CopyBuffer buffer) {
  if (!SetFilePointerEx(from, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return GetLastError();
  for (std::uint64_t done = 0; done < size;) {
    // With size 2500 and a buffer of 1000, full reads take 1000, 1000 and 500 bytes.
    const DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(size - done, buffer.size));
    DWORD got = 0;
    if (!ReadFile(from, buffer.bytes, wanted, &got, nullptr)) return GetLastError();
    if (got == 0) return ERROR_HANDLE_EOF;  // from lost bytes it had
    if (!WriteAll(to, buffer.bytes, got)) return GetLastError();
    done += got;
  }
  return ERROR_SUCCESS;
}

}  // namespace kelmora::platform::win32
