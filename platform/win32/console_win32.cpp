#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/win32/handle_io.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform {

namespace win32 {

namespace {
UINT ansiCodePage = CP_ACP;
}  // namespace

void RememberAnsiCodePage() {
  ansiCodePage = GetACP();
}

UINT AnsiCodePage() {
  return ansiCodePage;
}

std::string ToCodePage(TextView text, UINT codePage) {
  std::string bytes;
  // Console texts are short; a text beyond INT_MAX characters cannot be
  // handed over in one call and is cut.
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  if (length == 0) return bytes;
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int needed = WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return bytes;
  bytes.resize(static_cast<std::size_t>(needed));
  const int written =
      WideCharToMultiByte(codePage, 0, wide, length, bytes.data(), needed, nullptr, nullptr);
  bytes.resize(static_cast<std::size_t>(std::max(written, 0)));
  return bytes;
}

}  // namespace win32

namespace {

HANDLE standardOutput = INVALID_HANDLE_VALUE;
HANDLE standardInput = INVALID_HANDLE_VALUE;

bool IsUsable(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

// GetLastError after a failed call; a call that fails without saying why
// still has to count as a failure.
int LastErrorOr(int fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<int>(error) : fallback;
}

}  // namespace

std::string ToConsoleBytes(TextView text) {
  return win32::ToCodePage(text, win32::AnsiCodePage());
}

StandardOutput OpenStandardOutput() {
  StandardOutput out;
  standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsUsable(standardOutput)) {
    out.errorCode = kOutputNotOpen;
    return out;
  }
  const DWORD type = GetFileType(standardOutput);
  if (type == FILE_TYPE_UNKNOWN) {
    standardOutput = INVALID_HANDLE_VALUE;
    out.errorCode = kOutputNotOpen;
    return out;
  }
  out.usable = true;
  out.isCharacterDevice = type == FILE_TYPE_CHAR;
  return out;
}

int WriteStandardOutput(const char* bytes, std::size_t count) {
  if (!IsUsable(standardOutput)) return kOutputNotOpen;
  return win32::WriteAll(standardOutput, bytes, count) ? 0 : LastErrorOr(kOutputNotOpen);
}

int OpenStandardInput() {
  standardInput = GetStdHandle(STD_INPUT_HANDLE);
  return IsUsable(standardInput) ? 0 : kInputNotOpen;
}

StandardInputRead ReadStandardInput(char* buffer, std::size_t capacity) {
  StandardInputRead result;
  DWORD got = 0;
  const DWORD asked = static_cast<DWORD>(std::min(capacity, win32::kMaxTransfer));
  if (!ReadFile(standardInput, buffer, asked, &got, nullptr)) {
    const DWORD error = GetLastError();
    // The writer of a pipe has gone: that is the end of the input.
    if (error == ERROR_BROKEN_PIPE) {
      result.endOfInput = true;
    } else {
      result.errorCode = error != 0 ? static_cast<int>(error) : kInputNotOpen;
    }
  } else if (got == 0) {
    result.endOfInput = true;
  } else {
    result.count = got;
  }
  return result;
}

namespace {

void WriteStandardErrorBytes(std::string_view bytes) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (!IsUsable(error)) return;
  // Nothing is left to report a failure to.
  static_cast<void>(win32::WriteAll(error, bytes.data(), bytes.size()));
}

}  // namespace

namespace {

// Whether two handles are one file: its 128-bit id (Windows 8 and later) or
// its 64-bit index, on one volume. A volume serial of 0 counts as unknown:
// wine reports none for a standard handle it was started with. A false match
// costs no more than console lines on standard error.
bool SameFile(HANDLE one, HANDLE other) {
  FILE_ID_INFO oneId{};
  FILE_ID_INFO otherId{};
  if (GetFileInformationByHandleEx(one, FileIdInfo, &oneId, sizeof oneId) &&
      GetFileInformationByHandleEx(other, FileIdInfo, &otherId, sizeof otherId)) {
    return std::memcmp(&oneId.FileId, &otherId.FileId, sizeof oneId.FileId) == 0 &&
           (oneId.VolumeSerialNumber == otherId.VolumeSerialNumber ||
            oneId.VolumeSerialNumber == 0 || otherId.VolumeSerialNumber == 0);
  }
  BY_HANDLE_FILE_INFORMATION oneInfo{};
  BY_HANDLE_FILE_INFORMATION otherInfo{};
  return GetFileInformationByHandle(one, &oneInfo) &&
         GetFileInformationByHandle(other, &otherInfo) &&
         oneInfo.dwVolumeSerialNumber == otherInfo.dwVolumeSerialNumber &&
         oneInfo.nFileIndexHigh == otherInfo.nFileIndexHigh &&
         oneInfo.nFileIndexLow == otherInfo.nFileIndexLow;
}

}  // namespace

bool PathIsStandardOutput(const Text& path) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  // Only a disk file has an identity to compare; a console or a pipe has no
  // path that a save could follow to it.
  if (path.empty() || !IsUsable(output) || GetFileType(output) != FILE_TYPE_DISK) return false;
  // Opened for no access at all, only to ask which file it is.
  const HANDLE named = CreateFileW(win32::WidePointer(path), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = SameFile(output, named);
  CloseHandle(named);
  return same;
}

void WriteStandardErrorAscii(std::string_view ascii) {
  WriteStandardErrorBytes(ascii);
}

void WriteStandardErrorLine(TextView line) {
  WriteStandardErrorBytes(ToConsoleBytes(line) + "\r\n");
}

bool StandardErrorIsConsole() {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return IsUsable(error) && GetFileType(error) == FILE_TYPE_CHAR && GetConsoleMode(error, &mode);
}

void WriteStandardErrorText(TextView text) {
  WriteStandardErrorBytes(ToConsoleBytes(text));
}

bool ConsoleBelongsToThisProcessAlone() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!IsUsable(input) || GetFileType(input) != FILE_TYPE_CHAR || !GetConsoleMode(input, &mode)) {
    return false;
  }
  // A console started for this program lists this process alone; one opened
  // by a shell lists the shell as well.
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) == 1;
}

void WriteStandardErrorReport(TextView report) {
  WriteStandardErrorBytes(win32::ToCodePage(report, GetOEMCP()) + "\r\n");
}

}  // namespace kelmora::platform
