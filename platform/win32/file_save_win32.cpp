#include <windows.h>

#include <memory>
#include <vector>

#include "platform/file_save_system.h"
#include "platform/files.h"
#include "platform/win32/handle_io.h"
#include "platform/win32/in_place_write.h"
#include "platform/win32/output_backup.h"
#include "platform/win32/replace_over.h"
#include "platform/win32/save_interrupts.h"
#include "platform/win32/save_links.h"
#include "platform/win32/save_names.h"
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

}  // namespace

struct SaveSystem::State {
  Text target;  // the output's path once links are followed
  bool targetExists = false;
  Text earlierBackup;                    // of an existing output, left by a killed save
  HANDLE output = INVALID_HANDLE_VALUE;  // Direct, InPlace: the output itself
  HANDLE spool = INVALID_HANDLE_VALUE;   // InPlace: the pieces so far
  std::uint64_t spooled = 0;
  std::unique_ptr<win32::NewFile> newFile;  // Replace: the file beside the output
  win32::OutputBackup backup;               // InPlace
  // InPlace: taken before the backup, as nothing after it may fail for want
  // of memory.
  std::vector<std::uint8_t> copyBuffer;

  win32::CopyBuffer Copying() {
    return win32::CopyBuffer{copyBuffer.data(), static_cast<DWORD>(copyBuffer.size())};
  }

  ~State() {
    CloseIfOpen(output);
    CloseIfOpen(spool);
  }

  SaveResult ChooseRoute(const Text& path, SaveRoute& route);
  SaveResult MakeNewFile();
  SaveResult ReplaceOutput();
  SaveResult MoveToName(bool keepExisting);
};

// An existing output must be one that could be opened for writing and held
// alone, as truncating it in place would need. This keeps what the user sees
// for a read-only output or a folder (access denied) and for one that another
// program holds open (sharing violation), which the rename alone would not
// always refuse or would refuse with other codes.
SaveResult SaveSystem::State::ChooseRoute(const Text& path, SaveRoute& route) {
  const win32::FollowedPath followed = win32::FollowLinks(path);
  if (followed.path.empty()) return Failed(SaveStep::Create, followed.error);
  target = followed.path;
  route = SaveRoute::Replace;
  const HANDLE probe = CreateFileW(win32::WidePointer(target), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? SaveResult{} : Failed(SaveStep::Create, error);
  }
  targetExists = true;
  output = probe;
  if (GetFileType(probe) != FILE_TYPE_DISK) {
    route = SaveRoute::Direct;
    return SaveResult{};
  }
  // Windows never truncates a read-only file, whoever asks; where the open
  // itself lets a privileged user through (wine run as root), the attribute
  // still refuses it.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(probe, &info)) return Failed(SaveStep::Create, GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Failed(SaveStep::Create, ERROR_ACCESS_DENIED);
  }
  earlierBackup = win32::OutputBackup::FindEarlier(probe, target);
  // A new file moved over it would leave the other names with the old content.
  if (info.nNumberOfLinks > 1) route = SaveRoute::InPlace;
  // Replace keeps it open until the new file is made: where the folder
  // takes none, it is written in place instead.
  return SaveResult{};
}

// Shared for deletion only, so that an interrupt can remove it while it is
// open.
SaveResult SaveSystem::State::MakeNewFile() {
  Text path;
  const HANDLE handle =
      win32::CreateFreshFile(win32::FolderOf(target) + u".kelmora-", u".tmp", GENERIC_WRITE,
                             FILE_SHARE_DELETE, FILE_ATTRIBUTE_NORMAL, path);
  if (handle == INVALID_HANDLE_VALUE) return Failed(SaveStep::Create, GetLastError());
  newFile = std::make_unique<win32::NewFile>(path, handle);
  return SaveResult{};
}

SaveResult SaveSystem::State::ReplaceOutput() {
  SaveResult result = Failed(SaveStep::Create, ERROR_OPERATION_ABORTED);
  newFile->Settle([&](const Text& newPath) {
    const win32::ReplaceOutcome outcome = win32::ReplaceExisting(target, newPath);
    const bool replaced = outcome.holds == win32::OutputHolds::New;
    result = replaced ? SaveResult{} : Failed(SaveStep::Create, outcome.error);
    // Gone from its own name once it holds the output's; otherwise the old
    // content is at the output's name or in the backup, and the new file
    // holds nothing that is needed.
    return replaced;
  });
  return result;
}

// With keepExisting a name that something has taken since Begin stays, and
// the move fails with ERROR_ALREADY_EXISTS or ERROR_FILE_EXISTS.
SaveResult SaveSystem::State::MoveToName(bool keepExisting) {
  SaveResult result = Failed(SaveStep::Create, ERROR_OPERATION_ABORTED);
  newFile->Settle([&](const Text& newPath) {
    const DWORD replace = keepExisting ? 0 : MOVEFILE_REPLACE_EXISTING;
    if (MoveFileExW(win32::WidePointer(newPath), win32::WidePointer(target),
                    replace | MOVEFILE_WRITE_THROUGH)) {
      result = SaveResult{};
      return true;
    }
    const DWORD error = GetLastError();
    const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    result = Failed(keepExisting && taken ? SaveStep::Exists : SaveStep::Create, error);
    return false;
  });
  return result;
}

SaveSystem::SaveSystem() : state_(std::make_unique<State>()) {}
SaveSystem::~SaveSystem() = default;

// The name itself, not where a link leads: a link there, even one to
// nothing, is something the user has put there.
SaveResult SaveSystem::BeginAtFreeName(const Text& path) {
  state_->target = path;
  if (GetFileAttributesW(win32::WidePointer(path)) != INVALID_FILE_ATTRIBUTES) {
    return Failed(SaveStep::Exists, ERROR_FILE_EXISTS);
  }
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND) return Failed(SaveStep::Create, error);
  return state_->MakeNewFile();
}

SaveResult SaveSystem::BeginAt(const Text& path, SaveRoute& route) {
  if (const SaveResult chosen = state_->ChooseRoute(path, route);
      chosen.failedStep != SaveStep::None) {
    return chosen;
  }
  if (route != SaveRoute::Replace) return SaveResult{};
  State& state = *state_;
  const SaveResult made = state.MakeNewFile();
  if (made.failedStep != SaveStep::None && state.targetExists &&
      win32::FolderRefusesNewFile(static_cast<DWORD>(made.errorCode))) {
    // Writing in place needs no new file in the folder; its backup goes to
    // the temporary folder then.
    route = SaveRoute::InPlace;
    return SaveResult{};
  }
  CloseIfOpen(state.output);
  return made;
}

int SaveSystem::WriteNewFile(const std::uint8_t* data, std::size_t size) {
  return Succeeded(win32::WriteAll(state_->newFile->Handle(), data, size));
}

// Nothing that writing drops needs putting back on Windows.
int SaveSystem::FinishNewFile() {
  if (!FlushFileBuffers(state_->newFile->Handle())) return ErrorCode(GetLastError());
  return Succeeded(state_->newFile->Close());
}

// An existing output is replaced by ReplaceFileW, which gives the new file
// the old one's ACL, attributes and alternate data streams, as a rename
// would not.
SaveResult SaveSystem::MoveNewFileIntoPlace(bool keepExisting) {
  if (state_->targetExists && !keepExisting) return state_->ReplaceOutput();
  return state_->MoveToName(keepExisting);
}

int SaveSystem::WriteOutput(const std::uint8_t* data, std::size_t size) {
  return Succeeded(win32::WriteAll(state_->output, data, size));
}

int SaveSystem::CloseOutput() {
  const bool closed = CloseHandle(state_->output) != 0;
  state_->output = INVALID_HANDLE_VALUE;
  return Succeeded(closed);
}

// A console or a pipe; other character devices (NUL, a serial port) can
// wait.
bool SaveSystem::OutputIsStream() const {
  const DWORD type = GetFileType(state_->output);
  DWORD mode = 0;
  return type == FILE_TYPE_PIPE ||
         (type == FILE_TYPE_CHAR && GetConsoleMode(state_->output, &mode) != 0);
}

int SaveSystem::WriteSpoolToOutput() {
  State& state = *state_;
  if (state.spool == INVALID_HANDLE_VALUE) return 0;
  state.copyBuffer.resize(kCopyPiece);
  return ErrorCode(win32::CopyFromStart(state.spool, state.spooled, state.output, state.Copying()));
}

// In the temporary folder, gone once closed, also when the process ends
// without closing it.
int SaveSystem::WriteSpool(const std::uint8_t* data, std::size_t size) {
  State& state = *state_;
  if (state.spool == INVALID_HANDLE_VALUE && size > 0) {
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

// Windows keeps no folder in memory alone: the temporary folder always
// lasts.
SaveResult SaveSystem::BackUpOutput() {
  state_->copyBuffer.resize(kCopyPiece);
  const DWORD error = state_->backup.Make(state_->output, state_->target, state_->Copying());
  return error == ERROR_SUCCESS ? SaveResult{} : Failed(SaveStep::Write, error);
}

int SaveSystem::OverwriteOutput(const std::uint8_t* last, std::size_t lastSize) {
  return ErrorCode(win32::WriteInPlace(state_->output, state_->spool, state_->spooled, last,
                                       lastSize, state_->Copying()));
}

int SaveSystem::RestoreOutputFromBackup() {
  return ErrorCode(state_->backup.RestoreTo(state_->output, state_->Copying()));
}

Text SaveSystem::EarlierBackup() const {
  return win32::ShownPath(state_->earlierBackup);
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
