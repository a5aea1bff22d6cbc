#include "platform/win32/save_names.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <winternl.h>
// clang-format on

#include <string>

#include "platform/fresh_names.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform::win32 {

namespace {

// Tries take(name) with new random names while the name is taken; take
// leaves GetLastError() set when it fails.
template <typename Take>
DWORD TakeFreshName(const Text& prefix, const Text& suffix, Text& name, Take take) {
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    const Text random = RandomName();
    if (random.empty()) return GetLastError();
    name = prefix + random + suffix;
    if (take(name)) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
  }
  return ERROR_FILE_EXISTS;
}

bool IsSeparator(char16_t character) {
  return character == u'\\' || character == u'/';
}

}  // namespace

Text FolderOf(const Text& path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  if (separator != Text::npos) return path.substr(0, separator + 1);
  // "C:name" lies in the current folder of drive C:, which "C:" names.
  if (path.size() >= 2 && path[1] == u':') return path.substr(0, 2);
  return Text();
}

Text FileNameOf(const Text& path) {
  return path.substr(FolderOf(path).size());
}

Text FullPath(const Text& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(WidePointer(path), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return Text();
    if (length < full.size()) return TextFromWide(full.data(), length);
    full.resize(length);
  }
}

Text ShownPath(const Text& path) {
  if (path.compare(0, 4, u"\\\\?\\") != 0) return path;
  if (path.compare(4, 4, u"UNC\\") == 0) return u"\\\\" + path.substr(8);
  return path.substr(4);
}

bool FolderRefusesNewFile(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD ||
         error == ERROR_WRITE_PROTECT;
}

Text TemporaryFolder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0) return Text();
    if (length < folder.size()) {
      Text result = TextFromWide(folder.data(), length);
      if (!IsSeparator(result.back())) result += u'\\';
      return result;
    }
    folder.resize(length + 1);
  }
}

Text RandomName() {
  RandomWords words{};
  const NTSTATUS status =
      BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(words.data()),
                      static_cast<ULONG>(sizeof words), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) {
    SetLastError(RtlNtStatusToDosError(status));
    return Text();
  }
  return FreshNamePart<char16_t>(words);
}

HANDLE CreateFreshFile(const Text& prefix, const Text& suffix, DWORD access, DWORD share,
                       DWORD flags, Text& createdPath, SECURITY_ATTRIBUTES* security) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = TakeFreshName(prefix, suffix, createdPath, [&](const Text& name) {
    handle = CreateFileW(WidePointer(name), access, share, security, CREATE_NEW, flags, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (error != ERROR_SUCCESS) {
    createdPath.clear();
    SetLastError(error);
  }
  return handle;
}

DWORD MoveToFreshName(const Text& from, const Text& prefix, Text& movedPath) {
  return TakeFreshName(prefix, Text(), movedPath, [&](const Text& name) {
    return MoveFileExW(WidePointer(from), WidePointer(name), MOVEFILE_WRITE_THROUGH) != 0;
  });
}

}  // namespace kelmora::platform::win32
