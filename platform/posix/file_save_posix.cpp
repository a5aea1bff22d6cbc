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
#include "platform/posix/locale_text.h"
#include "platform/posix/no_replace_rename.h"
#include "platform/posix/save_signals.h"
#include "platform/posix/save_target.h"
#include "platform/posix/space_reservation.h"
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

NodeKind KindOfOpenFile(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return NodeKind::Device;
  if (S_ISREG(info.st_mode)) return NodeKind::Regular;
  const bool stream = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || isatty(fd) == 1;
  return stream ? NodeKind::Stream : NodeKind::Device;
}

}  // namespace

struct SaveSystem::State {
  std::string target;
  int output = -1;      // the output itself, when it exists
  struct stat old {};   // the output as it was, when it exists
  int newFile = -1;     // Replace: the file beside the output
  std::string newPath;  // its name while it is not the output's
  std::uint64_t written = 0;
  int spool = -1;  // the pieces before the last
  std::uint64_t spoolSize = 0;
  posix::BackupFile backup;
  std::string earlierBackup;  // of an existing output, left by a killed save
  // Taken with the spool or the backup, before the output changes: nothing
  // after that may fail for want of memory.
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

  SaveResult FindExisting(OutputFacts& facts);
  SaveResult FindRegular(OutputFacts& facts);
  // The new file has the output's name now; it is not the save's to remove.
  void NewFileNamed();
};

SaveResult SaveSystem::State::FindExisting(OutputFacts& facts) {
  if (S_ISDIR(old.st_mode)) return Failed(SaveStep::Create, EISDIR);
  if (const int refused = posix::StickyFolderRefuses(target, old); refused != 0) {
    return Failed(SaveStep::Create, refused);
  }
  if (S_ISREG(old.st_mode)) return FindRegular(facts);
  // Opened as any program opens it: a FIFO waits here for its reader.
  output = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (output < 0) return Failed(SaveStep::Create, errno);
  facts.kind = KindOfOpenFile(output);
  return SaveResult{};
}

SaveResult SaveSystem::State::FindRegular(OutputFacts& facts) {
  // Must be writable by this user, as it would be to truncate it in place.
  output = OpenRegularOutput(target);
  if (output < 0) return Failed(SaveStep::Create, errno);
  if (fstat(output, &old) != 0) return Failed(SaveStep::Create, errno);
  if (!S_ISREG(old.st_mode)) {
    // Swapped for a special file since it was looked at.
    fcntl(output, F_SETFL, 0);
    facts.kind = KindOfOpenFile(output);
    return SaveResult{};
  }
  earlierBackup = posix::BackupFile::FindEarlier(target, old);
  facts.kind = NodeKind::Regular;
  facts.links = static_cast<std::uint32_t>(old.st_nlink);
  return SaveResult{};
}

void SaveSystem::State::NewFileNamed() {
  signals.ForgetFile();
  newPath.clear();
  static_cast<void>(posix::SyncFolder(posix::FolderOf(target)));
}

SaveSystem::SaveSystem() : state_(std::make_unique<State>()) {}
SaveSystem::~SaveSystem() = default;

SaveResult SaveSystem::FindFreeName(const Text& path) {
  // The name itself, not where a link leads: a link there, even one to
  // nothing, is something the user has put there.
  state_->target = posix::EncodeLocaleBytes(path);
  struct stat info {};
  if (lstat(state_->target.c_str(), &info) == 0) return Failed(SaveStep::Exists, EEXIST);
  if (errno != ENOENT) return Failed(SaveStep::Create, errno);
  return SaveResult{};
}

SaveResult SaveSystem::FindOutput(const Text& path, OutputFacts& facts) {
  State& state = *state_;
  const posix::SaveTarget found = posix::FindSaveTarget(posix::EncodeLocaleBytes(path));
  if (found.descriptor.named) {
    if (found.descriptor.error != 0) return Failed(SaveStep::Create, found.descriptor.error);
    state.output = found.descriptor.fd;
    facts.openDescriptor = true;
    facts.cutFirst = found.descriptor.cutFirst;
    facts.kind = KindOfOpenFile(state.output);
    return SaveResult{};
  }
  if (found.error != 0) return Failed(SaveStep::Create, found.error);
  state.target = found.path;
  state.old = found.info;
  if (!found.exists) return SaveResult{};
  return state.FindExisting(facts);
}

Text SaveSystem::EarlierBackup() const {
  return posix::DecodeLocaleBytes(state_->earlierBackup);
}

// The system's answer; the scripted platform's differs.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
bool SaveSystem::FolderRefusesNewFile(int error) const {
  return posix::FolderRefusesNewFile(error);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
bool SaveSystem::NameTaken(int error) const {
  return error == EEXIST;
}

bool SaveSystem::BackupPlaceLasts() const {
  return state_->backup.Lasts(state_->output);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
Text SaveSystem::TemporaryFolder() const {
  return posix::DecodeLocaleBytes(posix::TemporaryFolder());
}

int SaveSystem::CreateNewFile(bool replacesOutput) {
  State& state = *state_;
  // Made and handed to the handlers while signals wait: one that came in
  // between would leave the file behind. A file that takes an existing
  // output's place is private until it has the output's mode; a fresh one
  // gets what any new file gets here: 0666 narrowed by the umask, or by the
  // folder's default ACL where it has one.
  const std::string folder = posix::FolderOf(state.target);
  const posix::SaveSignals::Held held(state.signals);
  state.newFile = posix::CreateUniqueFile(folder, ".kelmora-", ".tmp", replacesOutput ? 0600 : 0666,
                                          state.newPath);
  if (state.newFile < 0) return errno;
  state.signals.RemoveOnSignal(state.newPath);
  return 0;
}

MetadataCarried SaveSystem::CarryMetadata() {
  State& state = *state_;
  posix::Carried carried = posix::CarryOwner(state.old, state.newFile);
  if (carried.error == 0) carried = posix::CarryAttributes(state.output, state.old, state.newFile);
  return MetadataCarried{carried.possible, carried.error};
}

void SaveSystem::DropNewFile() {
  State& state = *state_;
  CloseChecked(state.newFile);
  unlink(state.newPath.c_str());
  state.signals.ForgetFile();
  state.newPath.clear();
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

int SaveSystem::RenameNewFileWithoutReplace() {
  State& state = *state_;
  if (const int error = posix::RenameWithoutReplace(state.newPath, state.target); error != 0) {
    return error;
  }
  state.NewFileNamed();
  return 0;
}

int SaveSystem::ReplaceWithNewFile() {
  State& state = *state_;
  if (rename(state.newPath.c_str(), state.target.c_str()) != 0) return errno;
  state.NewFileNamed();
  return 0;
}

// Kept open: the metadata is carried once more from it after the data.
void SaveSystem::LetGoOfOutput() {}

int SaveSystem::WriteSpool(const std::uint8_t* data, std::size_t size) {
  State& state = *state_;
  if (size == 0) return 0;
  if (state.spool < 0) {
    state.copyBuffer.resize(kCopyPiece);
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

std::uint64_t SaveSystem::SpoolSize() const {
  return state_->spoolSize;
}

int SaveSystem::SeekOutput(std::uint64_t offset) {
  return lseek(state_->output, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int SaveSystem::WriteOutput(const std::uint8_t* data, std::size_t size) {
  return posix::WriteAll(state_->output, data, size);
}

int SaveSystem::CopySpoolToOutput() {
  State& state = *state_;
  if (state.spool < 0) return 0;
  return posix::CopyFromStart(state.spool, state.spoolSize, state.output, state.Copying());
}

int SaveSystem::ReserveOutput(std::uint64_t size) {
  return posix::ReserveSpace(state_->output, size);
}

int SaveSystem::TruncateOutput(std::uint64_t size) {
  return ftruncate(state_->output, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int SaveSystem::FlushOutput() {
  return fsync(state_->output) == 0 ? 0 : errno;
}

// Writing the output drops its set-user-ID and set-group-ID bits and its
// capabilities; given back, where this user may, once its content is whole.
void SaveSystem::RestoreDroppedMetadata() {
  const State& state = *state_;
  posix::RestoreModeBits(state.output, state.old);
  posix::RestoreCapabilities(state.output, state.capabilities);
}

int SaveSystem::CloseOutput() {
  return CloseChecked(state_->output);
}

int SaveSystem::CreateBackup(BackupPlace place) {
  State& state = *state_;
  state.copyBuffer.resize(kCopyPiece);
  return state.backup.Create(state.target, state.old, place == BackupPlace::TemporaryFolder);
}

int SaveSystem::CopyOutputToBackup(std::uint64_t& size) {
  State& state = *state_;
  // The size now, not when the save began: the backup holds all there is.
  if (fstat(state.output, &state.old) != 0) return errno;
  state.capabilities = posix::ReadCapabilities(state.output);
  size = static_cast<std::uint64_t>(state.old.st_size);
  return state.backup.Fill(state.output, size, state.Copying());
}

int SaveSystem::SealBackup() {
  return state_->backup.Seal();
}

int SaveSystem::CopyBackupToOutput() {
  return state_->backup.CopyBack(state_->output, state_->Copying());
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
