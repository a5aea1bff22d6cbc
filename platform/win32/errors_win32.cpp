#include <windows.h>

#include <vector>

#include "platform/errors.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform {

Text SystemErrorText(int errorCode) {
  // A text that does not fit 256 characters counts as no text at all.
  constexpr DWORD kCapacity = 256;
  wchar_t buffer[kCapacity];
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, static_cast<DWORD>(errorCode), 0, buffer, kCapacity, nullptr);
  return win32::TextFromWide(buffer, length);
}

Text ExpandFullPath(const Text& name) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetFullPathNameW(
        win32::WidePointer(name), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return Text();
    // Too small a buffer: the answer is the size needed, its terminator included.
    if (length >= buffer.size()) {
      buffer.resize(length);
      continue;
    }
    return win32::TextFromWide(buffer.data(), length);
  }
}

}  // namespace kelmora::platform
