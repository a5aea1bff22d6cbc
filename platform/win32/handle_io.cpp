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
    const std::size_t taken = countsCharacters ? piece : std::min<std::size_t>(written, piece);
    if (taken == 0) {
      SetLastError(ERROR_HANDLE_DISK_FULL);
      return false;
    }
    bytes += taken;
    size -= taken;
  }
  return true;
}

}  // namespace kelmora::platform::win32
