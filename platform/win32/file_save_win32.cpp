#include <windows.h>

#include <memory>
#include <vector>

#include "platform/file_save_system.h"
#include "platform/files.h"
#include "platform/win32/handle_io.h"
#include "platform/win32/output_backup.h"
#include "platform/win32/replace_over.h"
#include "platform/win32/save_interrupts.h"
#include "platform/win32/save_links.h"
#include "platform/win32/save_names.h"
#include "platform/win32/space_reservation.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform {

namespace {

constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

SaveResult Failed(SaveStep step, DWORD error) {
  return SaveResult{step, static_cast<int>(error)};
}

int Succeeded(bool done) {
  return done ? 0 : static_cast<int>(GetLastError());
}

int ErrorCode(DWORD error) {
  return static_cast<int>(error);
}

void CloseIfOpen(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// A console or a pipe; other character devices (NUL, a serial port) can
// wait.
NodeKind KindOfOpenFile(HANDLE file) {
  const DWORD type = GetFileType(file);
  DWORD mode = 0;
  if (type == FILE_TYPE_DISK) return NodeKind::Regular;
  const bool stream =
      type == FILE_TYPE_PIPE || (type == FILE_TYPE_CHAR && GetConsoleMode(file, &mode) != 0);
  return stream ? NodeKind::Stream : NodeKind::Device;
}

}  // namespace

struct SaveSystem::State {
  Text target;  // the output's path once links are followed
  bool targetExists = false;
  Text earlierBackup;                    // of an existing output, left by a killed save
  HANDLE output = INVALID_HANDLE_VALUE;  // the output itself, held alone
  HANDLE spool = INVALID_HANDLE_VALUE;   // the pieces before the last
  std::uint64_t spooled = 0;
  std::unique_ptr<win32::NewFile> newFile;  // Replace: the file beside the output
  win32::OutputBackup backup;               // InPlace
  // Taken with the spool or the backup, before the output changes: nothing
  // after that may fail for want of memory.
  std::vector<std::uint8_t> copyBuffer;

  win32::CopyBuffer Copying() {
    return win32::CopyBuffer{copyBuffer.data(), static_cast<DWORD>(copyBuffer.size())};
  }

  ~State() {
    CloseIfOpen(output);
    CloseIfOpen(spool);
  }

  int ReplaceOutput();
  int MoveToName(bool keepExisting);
};

int SaveSystem::State::ReplaceOutput() {
  int result = ErrorCode(ERROR_OPERATION_ABORTED);
  newFile->Settle([&](const Text& newPath) {
    const win32::ReplaceOutcome outcome = win32::ReplaceExisting(target, newPath);
    const bool replaced = outcome.holds == win32::OutputHolds::New;
    result = replaced ? 0 : ErrorCode(outcome.error);
    // Gone from its own name once it holds the output's; otherwise the old
    // content is at the output's name or in the backup, and the new file
    // holds nothing that is needed.
    return replaced;
  });
  return result;
}

// With keepExisting a name that something has taken since the save began
// stays, and the move fails with ERROR_ALREADY_EXISTS or ERROR_FILE_EXISTS.
int SaveSystem::State::MoveToName(bool keepExisting) {
  int result = ErrorCode(ERROR_OPERATION_ABORTED);
  newFile->Settle([&](const Text& newPath) {
    const DWORD replace = keepExisting ? 0 : MOVEFILE_REPLACE_EXISTING;
    const bool moved = MoveFileExW(win32::WidePointer(newPath), win32::WidePointer(target),
                                   replace | MOVEFILE_WRITE_THROUGH) != 0;
    result = Succeeded(moved);
    return moved;
  });
  return result;
}

SaveSystem::SaveSystem() : state_(std::make_unique<State>()) {}
SaveSystem::~SaveSystem() = default;

// The name itself, not where a link leads: a link there, even one to
// nothing, is something the user has put there.
SaveResult SaveSystem::FindFreeName(const Text& path) {
  state_->target = path;
  if (GetFileAttributesW(win32::WidePointer(path)) != INVALID_FILE_ATTRIBUTES) {
    return Failed(SaveStep::Exists, ERROR_FILE_EXISTS);
  }
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND) return Failed(SaveStep::Create, error);
  return SaveResult{};
}

// An existing output must be one that could be opened for writing and held
// alone, as truncating it in place would need. This keeps what the user sees
// for a read-only output or a folder (access denied) and for one that another
// program holds open (sharing violation), which the rename alone would not
// always refuse or would refuse with other codes.
SaveResult SaveSystem::FindOutput(const Text& path, OutputFacts& facts) {
  State& state = *state_;
  const win32::FollowedPath followed = win32::FollowLinks(path);
  if (followed.path.empty()) return Failed(SaveStep::Create, followed.error);
  state.target = followed.path;
  const HANDLE probe = CreateFileW(win32::WidePointer(state.target), GENERIC_READ | GENERIC_WRITE,
                                   0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? SaveResult{} : Failed(SaveStep::Create, error);
  }
  state.targetExists = true;
  state.output = probe;
  facts.kind = KindOfOpenFile(probe);
  if (facts.kind != NodeKind::Regular) return SaveResult{};
  // Windows never truncates a read-only file, whoever asks; where the open
  // itself lets a privileged user through (wine run as root), the attribute
  // still refuses it.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(probe, &info)) return Failed(SaveStep::Create, GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Failed(SaveStep::Create, ERROR_ACCESS_DENIED);
  }
  state.earlierBackup = win32::OutputBackup::FindEarlier(probe, state.target);
  facts.links = info.nNumberOfLinks;
  return SaveResult{};
}

Text SaveSystem::EarlierBackup() const {
  return win32::ShownPath(state_->earlierBackup);
}

// The system's answer; the scripted platform's differs.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
bool SaveSystem::FolderRefusesNewFile(int error) const {
  return win32::FolderRefusesNewFile(static_cast<DWORD>(error));
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
bool SaveSystem::NameTaken(int error) const {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// Windows keeps no folder in memory alone: every place lasts.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
bool SaveSystem::BackupPlaceLasts() const {
  return true;
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
Text SaveSystem::TemporaryFolder() const {
  return win32::ShownPath(win32::TemporaryFolder());
}

// Shared for deletion only, so that an interrupt can remove it while it is
// open. It takes the folder's inherited ACL, as the output itself does once
// ReplaceFileW has given it the output's.
int SaveSystem::CreateNewFile(bool /*replacesOutput*/) {
  State& state = *state_;
  Text path;
  const HANDLE handle =
      win32::CreateFreshFile(win32::FolderOf(state.target) + u".kelmora-", u".tmp", GENERIC_WRITE,
                             FILE_SHARE_DELETE, FILE_ATTRIBUTE_NORMAL, path);
  if (handle == INVALID_HANDLE_VALUE) return ErrorCode(GetLastError());
  state.newFile = std::make_unique<win32::NewFile>(path, handle);
  return 0;
}

// ReplaceFileW gives the new file the old one's ACL, attributes and
// alternate data streams as it takes the old one's place.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
MetadataCarried SaveSystem::CarryMetadata() {
  return MetadataCarried{};
}

void SaveSystem::DropNewFile() {
  state_->newFile.reset();
}

int SaveSystem::WriteNewFile(const std::uint8_t* data, std::size_t size) {
  return Succeeded(win32::WriteAll(state_->newFile->Handle(), data, size));
}

// Nothing that writing drops needs carrying again on Windows.
int SaveSystem::FinishNewFile() {
  if (!FlushFileBuffers(state_->newFile->Handle())) return ErrorCode(GetLastError());
  return Succeeded(state_->newFile->Close());
}

int SaveSystem::RenameNewFileWithoutReplace() {
  return state_->MoveToName(true);
}

// An existing output is replaced by ReplaceFileW, which gives the new file
// the old one's ACL, attributes and alternate data streams, as a rename
// would not.
int SaveSystem::ReplaceWithNewFile() {
  return state_->targetExists ? state_->ReplaceOutput() : state_->MoveToName(false);
}

// Held alone, the output would stop ReplaceFileW.
void SaveSystem::LetGoOfOutput() {
  CloseIfOpen(state_->output);
}

// In the temporary folder, gone once closed, also when the process ends
// without closing it.
int SaveSystem::WriteSpool(const std::uint8_t* data, std::size_t size) {
  State& state = *state_;
  if (state.spool == INVALID_HANDLE_VALUE && size > 0) {
    state.copyBuffer.resize(kCopyPiece);
    const Text folder = win32::TemporaryFolder();
    if (folder.empty()) return ErrorCode(GetLastError());
    Text path;
    state.spool =
        win32::CreateFreshFile(folder + u".kelmora-spool-", u".tmp", GENERIC_READ | GENERIC_WRITE,
                               0, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, path);
    if (state.spool == INVALID_HANDLE_VALUE) return ErrorCode(GetLastError());
  }
  if (!win32::WriteAll(state.spool, data, size)) return ErrorCode(GetLastError());
  state.spooled += size;
  return 0;
}

std::uint64_t SaveSystem::SpoolSize() const {
  return state_->spooled;
}

int SaveSystem::SeekOutput(std::uint64_t offset) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  return Succeeded(SetFilePointerEx(state_->output, at, nullptr, FILE_BEGIN) != 0);
}

int SaveSystem::WriteOutput(const std::uint8_t* data, std::size_t size) {
  return Succeeded(win32::WriteAll(state_->output, data, size));
}

int SaveSystem::CopySpoolToOutput() {
  State& state = *state_;
  if (state.spool == INVALID_HANDLE_VALUE) return 0;
  return ErrorCode(win32::CopyFromStart(state.spool, state.spooled, state.output, state.Copying()));
}

int SaveSystem::ReserveOutput(std::uint64_t size) {
  return ErrorCode(win32::ReserveSpace(state_->output, size));
}

int SaveSystem::TruncateOutput(std::uint64_t size) {
  return ErrorCode(win32::SetFileSize(state_->output, static_cast<std::int64_t>(size)));
}

int SaveSystem::FlushOutput() {
  return Succeeded(FlushFileBuffers(state_->output) != 0);
}

// Writing drops nothing on Windows.
void SaveSystem::RestoreDroppedMetadata() {}

int SaveSystem::CloseOutput() {
  const bool closed = CloseHandle(state_->output) != 0;
  state_->output = INVALID_HANDLE_VALUE;
  return Succeeded(closed);
}

int SaveSystem::CreateBackup(BackupPlace place) {
  State& state = *state_;
  state.copyBuffer.resize(kCopyPiece);
  return ErrorCode(
      state.backup.Create(state.output, state.target, place == BackupPlace::TemporaryFolder));
}

int SaveSystem::CopyOutputToBackup(std::uint64_t& size) {
  return ErrorCode(state_->backup.Fill(state_->output, size, state_->Copying()));
}

int SaveSystem::SealBackup() {
  return ErrorCode(state_->backup.Seal());
}

int SaveSystem::CopyBackupToOutput() {
  return ErrorCode(state_->backup.CopyTo(state_->output, state_->Copying()));
}

Text SaveSystem::BackupPath() const {
  return win32::ShownPath(state_->backup.Path());
}

int SaveSystem::RemoveBackup() {
  return ErrorCode(state_->backup.Remove());
}

void SaveSystem::HoldInterrupts() {
  win32::HoldInterrupts();
}

void SaveSystem::ReleaseInterrupts() {
  win32::ReleaseInterrupts();
}

}  // namespace kelmora::platform
