#include "platform/win32/save_links.h"

// clang-format off
#include <windows.h>
#include <winioctl.h>
// clang-format on

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/save_names.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform::win32 {

namespace {

// As many links in a row as the system itself follows before it gives up.
constexpr unsigned kMaxLinkHops = 63;

// The start of a symbolic link's REPARSE_DATA_BUFFER, which not every
// MinGW-w64 declares: both names lie in the path buffer that follows, at byte
// offsets counted from its start.
struct SymbolicLinkHeader {
  std::uint32_t tag;
  std::uint16_t dataLength;
  std::uint16_t reserved;
  std::uint16_t substituteOffset;
  std::uint16_t substituteLength;
  std::uint16_t printOffset;
  std::uint16_t printLength;
  std::uint32_t flags;
};
static_assert(sizeof(SymbolicLinkHeader) == 20);
constexpr std::uint32_t kSymbolicLinkTag = 0xA000000C;
constexpr std::uint32_t kRelativeFlag = 1;

bool StartsWith(const Text& text, const char16_t* prefix) {
  return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

// "\??\C:\x" and "\\?\C:\x" as "C:\x", "\??\UNC\host\share\x" as
// "\\host\share\x"; empty for a path of the object manager with no Win32
// form.
Text Win32FormOf(const Text& path) {
  if (!StartsWith(path, u"\\??\\") && !StartsWith(path, u"\\\\?\\")) return path;
  const Text rest = path.substr(4);
  if (StartsWith(rest, u"UNC\\")) return u"\\\\" + rest.substr(4);
  if (rest.size() >= 2 && rest[1] == u':') return rest;
  return Text();
}

// "C:" or "\\host\share" of a full path: where a target that starts with a
// separator is taken from.
Text RootOf(const Text& fullPath) {
  if (fullPath.size() >= 2 && fullPath[1] == u':') return fullPath.substr(0, 2);
  if (!StartsWith(fullPath, u"\\\\")) return Text();
  const std::size_t share = fullPath.find(u'\\', 2);
  if (share == Text::npos) return Text();
  return fullPath.substr(0, fullPath.find(u'\\', share + 1));
}

Text JoinRelative(const Text& linkPath, const Text& relative) {
  if (relative.empty() || relative[0] != u'\\') return FolderOf(linkPath) + relative;
  const Text root = RootOf(linkPath);
  return root.empty() ? Text() : root + relative;
}

DWORD ReadReparseData(const Text& link, std::vector<std::uint8_t>& data) {
  const HANDLE handle = CreateFileW(
      WidePointer(link), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  data.resize(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  const bool read = DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                    static_cast<DWORD>(data.size()), &got, nullptr) != 0;
  const DWORD error = read ? ERROR_SUCCESS : GetLastError();
  CloseHandle(handle);
  data.resize(got);
  return error;
}

// The target of the link at link, made absolute with "." and ".." resolved.
DWORD ReadLinkTarget(const Text& link, Text& target) {
  std::vector<std::uint8_t> data;
  if (const DWORD error = ReadReparseData(link, data); error != ERROR_SUCCESS) return error;
  const Text fullLink = FullPath(link);
  if (fullLink.empty()) return GetLastError();
  Text named;
  const Text linkPath = Win32FormOf(fullLink);
  if (linkPath.empty() || !LinkTargetFromReparseData(data.data(), data.size(), linkPath, named)) {
    return ERROR_CANT_RESOLVE_FILENAME;
  }
  target = FullPath(named);
  return target.empty() ? GetLastError() : ERROR_SUCCESS;
}

Text FinalPathOf(HANDLE file) {
  std::wstring resolved(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return Text();
    if (length < resolved.size()) return TextFromWide(resolved.data(), length);
    resolved.resize(length + 1);
  }
}

}  // namespace

bool LinkTargetFromReparseData(const std::uint8_t* data, std::size_t size, const Text& linkPath,
                               Text& target) {
  SymbolicLinkHeader header{};
  if (size < sizeof header) return false;
  std::memcpy(&header, data, sizeof header);
  const std::size_t end = std::size_t{header.substituteOffset} + header.substituteLength;
  if (header.tag != kSymbolicLinkTag || header.substituteLength % 2 != 0 ||
      header.substituteLength == 0 || sizeof header + end > size) {
    return false;
  }
  Text named(header.substituteLength / 2, u'\0');
  std::memcpy(named.data(), data + sizeof header + header.substituteOffset,
              header.substituteLength);
  if ((header.flags & kRelativeFlag) != 0) {
    target = JoinRelative(linkPath, named);
  } else {
    // An absolute target is a path of the object manager: "\??\" and a drive
    // or UNC path have a Win32 form, "\Device\..." and the like have none.
    target = StartsWith(named, u"\\??\\") ? Win32FormOf(named) : Text();
  }
  return !target.empty();
}

FollowedPath FollowLinks(const Text& path) {
  Text at = path;
  for (unsigned hop = 0; hop < kMaxLinkHops; ++hop) {
    const DWORD attributes = GetFileAttributesW(WidePointer(at));
    if (attributes == INVALID_FILE_ATTRIBUTES) return {at};
    const HANDLE file =
        CreateFileW(WidePointer(at), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const Text resolved = FinalPathOf(file);
      CloseHandle(file);
      return {resolved.empty() ? at : resolved};
    }
    const DWORD error = GetLastError();
    const bool dangling = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                          (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
    // What the open refused, the save's own open refuses again and reports.
    if (!dangling) return {at};
    Text target;
    if (const DWORD failed = ReadLinkTarget(at, target); failed != ERROR_SUCCESS) {
      return {Text(), failed};
    }
    at = target;
  }
  return {Text(), ERROR_CANT_RESOLVE_FILENAME};
}

}  // namespace kelmora::platform::win32
