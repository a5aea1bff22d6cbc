#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_save_system.h"
#include "platform/posix/backup_file.h"
#include "platform/posix/descriptor_io.h"
#include "platform/posix/extended_metadata.h"
#include "platform/posix/file_metadata.h"
#include "platform/posix/in_place_write.h"
#include "platform/posix/locale_text.h"
#include "platform/posix/no_replace_rename.h"
#include "platform/posix/save_signals.h"
#include "platform/posix/save_target.h"
#include "platform/posix/sticky_folder.h"
#include "platform/posix/unique_file.h"
#include "platform/posix/writeback.h"

namespace kelmora::platform {

namespace {

constexpr std::size_t kWritebackPiece = std::size_t{8} << 20;
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

SaveResult Failed(SaveStep step, int error) {
  return SaveResult{step, error};
}

int CloseChecked(int& fd) {
  const int result = fd >= 0 ? close(fd) : 0;
  fd = -1;
  return result == 0 ? 0 : errno;
}

// Written in pieces, each handed to the disk as soon as it is in the cache:
// the disk then works while the next piece is copied, and the closing fsync
// waits only for the last ones.
int WriteInWritebackPieces(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t at) {
  for (std::size_t offset = 0; offset < size; offset += kWritebackPiece) {
    const std::size_t piece = std::min(size - offset, kWritebackPiece);
    if (const int error = posix::WriteAll(fd, data + offset, piece); error != 0) return error;
    posix::StartWriteback(fd, static_cast<off_t>(at + offset), static_cast<off_t>(piece));
  }
  return 0;
}

// Opened as writing to it in place needs, and for reading its old content
// into the backup; a file this user may write but not read is still opened,
// and its backup then fails before anything is overwritten.
int OpenRegularOutput(const std::string& target) {
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const int fd = open(target.c_str(), O_RDWR | kFlags);
  if (fd >= 0 || errno != EACCES) return fd;
  return open(target.c_str(), O_WRONLY | kFlags);
}

}  // namespace

struct SaveSystem::State {
  std::string target;
  int output = -1;         // the output itself, when it exists
  bool cutOutput = false;  // Direct: a file the new content replaces
  struct stat old {};      // the output as it was, when it exists
  int newFile = -1;        // Replace: the file beside the output
  std::string newPath;     // its name while it is not the output's
  std::uint64_t written = 0;
  int spool = -1;  // InPlace: the pieces before the last
  std::uint64_t spoolSize = 0;
  posix::BackupFile backup;
  std::string earlierBackup;  // of an existing output, left by a killed save
  // InPlace: taken before the backup, as nothing after it may fail for want
  // of memory.
  std::vector<std::uint8_t> copyBuffer;
  std::string capabilities;  // InPlace: the output's, which writing drops
  posix::SaveSignals signals;

  State() = default;
  posix::CopyBuffer Copying() { return posix::CopyBuffer{copyBuffer.data(), copyBuffer.size()}; }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (output >= 0) close(output);
    if (spool >= 0) close(spool);
    if (newFile >= 0) close(newFile);
    if (!newPath.empty()) unlink(newPath.c_str());
  }

  SaveResult CreateNewFile(mode_t mode) {
    // Made and handed to the handlers while signals wait: one that came in
    // between would leave the file behind.
    const std::string folder = posix::FolderOf(target);
    const posix::SaveSignals::Held held(signals);
    newFile = posix::CreateUniqueFile(folder, ".kelmora-", ".tmp", mode, newPath);
    if (newFile < 0) return Failed(SaveStep::Create, errno);
    signals.RemoveOnSignal(newPath);
    return SaveResult{};
  }

  void DropNewFile() {
    CloseChecked(newFile);
    unlink(newPath.c_str());
    signals.ForgetFile();
    newPath.clear();
  }

  // Writing the output drops its set-user-ID and set-group-ID bits and its
  // capabilities; given back, where this user may, once its content is whole.
  void PutBackWhatWritingDropped() const {
    posix::RestoreModeBits(output, old);
    posix::RestoreCapabilities(output, capabilities);
  }

  SaveResult BeginExisting(SaveRoute& route);
  SaveResult BeginRegular(SaveRoute& route);
};

SaveResult SaveSystem::State::BeginExisting(SaveRoute& route) {
  if (S_ISDIR(old.st_mode)) return Failed(SaveStep::Create, EISDIR);
  if (const int refused = posix::StickyFolderRefuses(target, old); refused != 0) {
    return Failed(SaveStep::Create, refused);
  }
  if (!S_ISREG(old.st_mode)) {
    // Opened as any program opens it: a FIFO waits here for its reader.
    output = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (output < 0) return Failed(SaveStep::Create, errno);
    route = SaveRoute::Direct;
    return SaveResult{};
  }
  return BeginRegular(route);
}

SaveResult SaveSystem::State::BeginRegular(SaveRoute& route) {
  // Must be writable by this user, as it would be to truncate it in place.
  output = OpenRegularOutput(target);
  if (output < 0) return Failed(SaveStep::Create, errno);
  if (fstat(output, &old) != 0) return Failed(SaveStep::Create, errno);
  if (!S_ISREG(old.st_mode)) {
    // Swapped for a special file since it was looked at.
    fcntl(output, F_SETFL, 0);
    route = SaveRoute::Direct;
    return SaveResult{};
  }
  earlierBackup = posix::BackupFile::FindEarlier(target, old);
  route = SaveRoute::InPlace;
  // A rename would leave the other names with the old content.
  if (old.st_nlink > 1) return SaveResult{};
  if (const SaveResult created = CreateNewFile(0600); created.failedStep != SaveStep::None) {
    // Writing in place needs no new file in the folder.
    return posix::FolderRefusesNewFile(created.errorCode) ? SaveResult{} : created;
  }
  // Tried on the empty file: what cannot be carried over now never will be,
  // and the output is then written in place instead of changed.
  posix::Carried carried = posix::CarryOwner(old, newFile);
  if (carried.error == 0) carried = posix::CarryAttributes(output, old, newFile);
  if (!carried.possible) {
    DropNewFile();
    return SaveResult{};
  }
  if (carried.error != 0) return Failed(SaveStep::Create, carried.error);
  route = SaveRoute::Replace;
  return SaveResult{};
}

SaveSystem::SaveSystem() : state_(std::make_unique<State>()) {}
SaveSystem::~SaveSystem() = default;

SaveResult SaveSystem::BeginAtFreeName(const Text& path) {
  // The name itself, not where a link leads: a link there, even one to
  // nothing, is something the user has put there.
  state_->target = posix::EncodeLocaleBytes(path);
  struct stat info {};
  if (lstat(state_->target.c_str(), &info) == 0) return Failed(SaveStep::Exists, EEXIST);
  if (errno != ENOENT) return Failed(SaveStep::Create, errno);
  // The mode any new file gets here: 0666 narrowed by the umask, or by the
  // folder's default ACL where it has one.
  return state_->CreateNewFile(0666);
}

SaveResult SaveSystem::BeginAt(const Text& path, SaveRoute& route) {
  State& state = *state_;
  const posix::SaveTarget found = posix::FindSaveTarget(posix::EncodeLocaleBytes(path));
  if (found.descriptor.named) {
    if (found.descriptor.error != 0) return Failed(SaveStep::Create, found.descriptor.error);
    state.output = found.descriptor.fd;
    state.cutOutput = found.descriptor.cutFirst;
    route = SaveRoute::Direct;
    return SaveResult{};
  }
  if (found.error != 0) return Failed(SaveStep::Create, found.error);
  state.target = found.path;
  state.old = found.info;
  if (found.exists) return state.BeginExisting(route);
  route = SaveRoute::Replace;
  return state.CreateNewFile(0666);
}

int SaveSystem::WriteNewFile(const std::uint8_t* data, std::size_t size) {
  State& state = *state_;
  const int error = WriteInWritebackPieces(state.newFile, data, size, state.written);
  state.written += size;
  return error;
}

int SaveSystem::FinishNewFile() {
  State& state = *state_;
  if (state.output >= 0) {
    // Once more after the data: writing drops set-user-ID bits and capabilities.
    const posix::Carried carried = posix::CarryAttributes(state.output, state.old, state.newFile);
    if (carried.error != 0) return carried.error;
  }
  if (fsync(state.newFile) != 0) return errno;
  return CloseChecked(state.newFile);
}

SaveResult SaveSystem::MoveNewFileIntoPlace(bool keepExisting) {
  State& state = *state_;
  if (keepExisting) {
    const int error = posix::RenameWithoutReplace(state.newPath, state.target);
    if (error == EEXIST) return Failed(SaveStep::Exists, error);
    if (error != 0) return Failed(SaveStep::Create, error);
  } else if (rename(state.newPath.c_str(), state.target.c_str()) != 0) {
    return Failed(SaveStep::Create, errno);
  }
  state.signals.ForgetFile();
  state.newPath.clear();
  static_cast<void>(posix::SyncFolder(posix::FolderOf(state.target)));
  return SaveResult{};
}

int SaveSystem::WriteOutput(const std::uint8_t* data, std::size_t size) {
  return posix::WriteAll(state_->output, data, size);
}

int SaveSystem::CloseOutput() {
  return CloseChecked(state_->output);
}

bool SaveSystem::OutputIsStream() const {
  struct stat info {};
  if (fstat(state_->output, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || isatty(state_->output) == 1;
}

int SaveSystem::WriteSpoolToOutput() {
  State& state = *state_;
  if (state.cutOutput && ftruncate(state.output, 0) != 0) return errno;
  if (state.spool < 0) return 0;
  state.copyBuffer.resize(kCopyPiece);
  return posix::CopyFromStart(state.spool, state.spoolSize, state.output, state.Copying());
}

int SaveSystem::WriteSpool(const std::uint8_t* data, std::size_t size) {
  State& state = *state_;
  if (size == 0) return 0;
  if (state.spool < 0) {
    // Nameless from the start: the output's folder may take no new file,
    // and nothing of it may stay behind, so signals wait until the name is
    // gone again.
    const std::string folder = posix::TemporaryFolder();
    std::string path;
    const posix::SaveSignals::Held held(state.signals);
    state.spool = posix::CreateUniqueFile(folder, ".kelmora-spool-", "", 0600, path);
    if (state.spool < 0) return errno;
    unlink(path.c_str());
  }
  const int error = posix::WriteAll(state.spool, data, size);
  state.spoolSize += size;
  return error;
}

SaveResult SaveSystem::BackUpOutput() {
  State& state = *state_;
  state.copyBuffer.resize(kCopyPiece);
  // The size now, not when the save began: the backup holds all there is.
  if (fstat(state.output, &state.old) != 0) return Failed(SaveStep::Write, errno);
  state.capabilities = posix::ReadCapabilities(state.output);
  const int error = state.backup.Make(state.output, static_cast<std::uint64_t>(state.old.st_size),
                                      state.target, state.Copying());
  if (error == posix::BackupFile::kNoLastingPlace) {
    return SaveResult{SaveStep::BackupPlace, 0, posix::DecodeLocaleBytes(posix::TemporaryFolder())};
  }
  return error == 0 ? SaveResult{} : Failed(SaveStep::Write, error);
}

int SaveSystem::OverwriteOutput(const std::uint8_t* last, std::size_t lastSize) {
  State& state = *state_;
  const int error = posix::WriteInPlace(state.output, state.old, state.spool, state.spoolSize, last,
                                        lastSize, state.Copying());
  if (error == 0) state.PutBackWhatWritingDropped();
  return error;
}

int SaveSystem::RestoreOutputFromBackup() {
  State& state = *state_;
  const int error = state.backup.CopyBack(state.output, state.Copying());
  if (error == 0) state.PutBackWhatWritingDropped();
  return error;
}

Text SaveSystem::EarlierBackup() const {
  return posix::DecodeLocaleBytes(state_->earlierBackup);
}

Text SaveSystem::BackupPath() const {
  return posix::DecodeLocaleBytes(state_->backup.Path());
}

int SaveSystem::RemoveBackup() {
  return state_->backup.Remove();
}

void SaveSystem::HoldInterrupts() {
  state_->signals.Hold();
}

void SaveSystem::ReleaseInterrupts() {
  state_->signals.Release();
}

}  // namespace kelmora::platform
