#include "platform/win32/output_backup.h"

#include <cstdint>
#include <string_view>

#include "platform/win32/handle_io.h"
#include "platform/win32/owner_only_access.h"
#include "platform/win32/save_names.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform::win32 {

namespace {

Text HexDigits(std::uint64_t value) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  Text digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 0x0F]);
    value >>= 4;
  } while (value != 0);
  return digits;
}

// The name of the first file in folder whose name starts with prefix; empty
// for none, also where the folder cannot be read.
Text EntryStartingWith(const Text& folder, const Text& prefix) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(WidePointer(folder + prefix + u"*"), &found);
  if (search == INVALID_HANDLE_VALUE) return Text();
  FindClose(search);
  const std::wstring_view name(found.cFileName);
  return TextFromWide(name.data(), name.size());
}

}  // namespace

Text OutputBackup::PrefixBeside(const Text& outputPath) {
  Text prefix(u".");
  prefix.append(FileNameOf(outputPath));
  prefix.append(u".kelmora-backup-");
  return prefix;
}

// Volume serial number and file index: the file itself, whatever its names.
Text OutputBackup::PrefixInTemporaryFolder(HANDLE output) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(output, &info)) return u".kelmora-backup-";
  const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  Text prefix(u".kelmora-backup-");
  prefix.append(HexDigits(info.dwVolumeSerialNumber));
  prefix.push_back(u'-');
  prefix.append(HexDigits(index));
  prefix.push_back(u'-');
  return prefix;
}

Text OutputBackup::FindEarlier(HANDLE output, const Text& outputPath) {
  const Text beside = FolderOf(outputPath);
  if (Text found = EntryStartingWith(beside, PrefixBeside(outputPath)); !found.empty()) {
    return beside + found;
  }
  const Text temporary = TemporaryFolder();
  if (temporary.empty()) return Text();
  if (Text found = EntryStartingWith(temporary, PrefixInTemporaryFolder(output)); !found.empty()) {
    return temporary + found;
  }
  return Text();
}

OutputBackup::~OutputBackup() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

// Not deleted on close: the copy must outlive a process that is killed. It
// is filled under a temporary name, shared for deletion so that it can then
// be renamed while open. Its owner alone may open it, as on every system:
// the folder's ACL may let in users that the output's own does not.
DWORD OutputBackup::Create(HANDLE output, const Text& outputPath, bool inTemporaryFolder) {
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
  folder_ = inTemporaryFolder ? TemporaryFolder() : FolderOf(outputPath);
  if (inTemporaryFolder && folder_.empty()) return GetLastError();
  // A shared folder: there the name tells the output by its file ID, not its name.
  prefix_ = inTemporaryFolder ? PrefixInTemporaryFolder(output) : PrefixBeside(outputPath);
  OwnerOnlyAccess ownerOnly;
  if (ownerOnly.Attributes() == nullptr) return ownerOnly.Error();
  handle_ = CreateFreshFile(folder_ + u".kelmora-", u".tmp", kAccess, kShare, FILE_ATTRIBUTE_NORMAL,
                            path_, ownerOnly.Attributes());
  return handle_ != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : GetLastError();
}

DWORD OutputBackup::Fill(HANDLE output, std::uint64_t& size, CopyBuffer buffer) {
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(output, &length)) return GetLastError();
  size = size_ = static_cast<std::uint64_t>(length.QuadPart);
  return CopyFromStart(output, size_, handle_, buffer);
}

DWORD OutputBackup::Seal() {
  if (!FlushFileBuffers(handle_)) return GetLastError();
  Text named;
  const DWORD error = MoveToFreshName(path_, folder_ + prefix_, named);
  if (error == ERROR_SUCCESS) path_ = named;
  return error;
}

DWORD OutputBackup::CopyTo(HANDLE output, CopyBuffer buffer) {
  return CopyFromStart(handle_, size_, output, buffer);
}

DWORD OutputBackup::Remove() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  if (path_.empty()) return ERROR_SUCCESS;
  const bool removed = DeleteFileW(WidePointer(path_)) != 0;
  const DWORD error = removed ? ERROR_SUCCESS : GetLastError();
  if (removed) path_.clear();
  return error;
}

}  // namespace kelmora::platform::win32
