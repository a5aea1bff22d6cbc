#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace kelmora::platform::win32 {

// Writes all size bytes to the handle, in pieces that a DWORD can count. A
// file or pipe that takes part of a piece is given the rest; one that takes
// nothing has no room left (ERROR_HANDLE_DISK_FULL). A console may count
// characters rather than bytes, so there a piece counts as written whole once
// it is accepted. Returns false with the cause in GetLastError().
bool WriteAll(HANDLE handle, const void* data, std::size_t size);

// Memory a copy passes its bytes through, taken by the caller beforehand:
// a copy made once the output has begun to change must not fail for want of
// memory.
struct CopyBuffer {
  std::uint8_t* bytes = nullptr;
  DWORD size = 0;  // above 0
};

// Copies the first size bytes of from to where to stands. ERROR_HANDLE_EOF
// when from holds fewer. Allocates nothing.
DWORD CopyFromStart(HANDLE from, std::uint64_t size, HANDLE to, CopyBuffer buffer);

// Moves the end of file to size; its position ends up there.
DWORD SetFileSize(HANDLE file, std::int64_t size);

}  // namespace kelmora::platform::win32
