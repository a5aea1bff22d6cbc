#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace kelmora::platform::win32 {

// Memory a copy passes its bytes through, taken by the caller beforehand:
// a copy made once the output has begun to change must not fail for want of
// memory.
struct CopyBuffer {
  std::uint8_t* bytes = nullptr;
  DWORD size = 0;  // above 0
};

// Overwrites the file open as output (read and write access, held alone) with
// the spool's first spoolSize bytes (spool INVALID_HANDLE_VALUE for none)
// followed by last, keeping the file itself: its other names, ACL, streams
// and attributes. The new size is reserved on the volume first, so a full disk
// fails before any old byte is touched. Returns ERROR_SUCCESS or the error;
// allocates nothing.
DWORD WriteInPlace(HANDLE output, HANDLE spool, std::uint64_t spoolSize, const std::uint8_t* last,
                   std::size_t lastSize, CopyBuffer buffer);

// Copies the first size bytes of from to where to stands. ERROR_HANDLE_EOF
// when from holds fewer.
DWORD CopyFromStart(HANDLE from, std::uint64_t size, HANDLE to, CopyBuffer buffer);

// Moves the end of file to size; its position ends up there.
DWORD SetFileSize(HANDLE file, std::int64_t size);

}  // namespace kelmora::platform::win32
