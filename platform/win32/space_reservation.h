#pragma once

#include <windows.h>

#include <cstdint>

namespace kelmora::platform::win32 {

// Takes clusters for size bytes of the file (read and write access) without
// changing what it holds: a full disk then fails here, before any old byte
// is overwritten. Where the file system takes no allocation size, the file
// is grown to size instead, and put back to its old size on failure.
// Returns ERROR_SUCCESS or the error.
DWORD ReserveSpace(HANDLE file, std::uint64_t size);

}  // namespace kelmora::platform::win32
