#include "platform/win32/space_reservation.h"

#include "platform/win32/handle_io.h"

namespace kelmora::platform::win32 {

DWORD ReserveSpace(HANDLE file, std::uint64_t size) {
  const auto newSize = static_cast<std::int64_t>(size);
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
  LARGE_INTEGER oldSize{};
  if (!GetFileSizeEx(file, &oldSize)) return GetLastError();
  if (newSize <= oldSize.QuadPart) return ERROR_SUCCESS;
  const DWORD error = SetFileSize(file, newSize);
  if (error != ERROR_SUCCESS) static_cast<void>(SetFileSize(file, oldSize.QuadPart));
  return error;
}

}  // namespace kelmora::platform::win32
