#pragma once

#include <windows.h>

#include <cstddef>

namespace kelmora::platform::win32 {

// Writes all size bytes to the handle, in pieces that a DWORD can count. A
// file or pipe that takes part of a piece is given the rest; one that takes
// nothing has no room left (ERROR_HANDLE_DISK_FULL). A console may count
// characters rather than bytes, so there a piece counts as written whole once
// it is accepted. Returns false with the cause in GetLastError().
bool WriteAll(HANDLE handle, const void* data, std::size_t size);

}  // namespace kelmora::platform::win32
