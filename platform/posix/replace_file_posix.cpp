#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/posix/descriptor_io.h"
#include "platform/posix/file_metadata.h"
#include "platform/posix/in_place_write.h"
#include "platform/posix/locale_text.h"
#include "platform/posix/no_replace_rename.h"
#include "platform/posix/save_signals.h"
#include "platform/posix/save_target.h"
#include "platform/posix/writeback.h"

namespace kelmora::platform {

namespace {

constexpr std::size_t kWritebackPiece = std::size_t{8} << 20;

// How the save reaches the output; README.md tells users when which is taken.
enum class Route {
  Replace,  // a new file beside it, renamed over it
  InPlace,  // the output itself overwritten, its new size reserved first
  Direct,   // a device or FIFO: opened and written, nothing to keep or rename
};

SaveResult Failed(SaveStep step, int error) {
  return SaveResult{step, error};
}

int CloseChecked(int& fd) {
  const int result = fd >= 0 ? close(fd) : 0;
  fd = -1;
  return result == 0 ? 0 : errno;
}

int CreateExclusive(const std::string& folder, mode_t mode, std::string& createdPath) {
  for (unsigned attempt = 0;; ++attempt) {
    createdPath =
        folder + ".kelmora-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    const int fd = open(createdPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST || attempt == 1000) return fd;
  }
}

// A nameless file for pieces that go in place at the commit: the output's
// folder may be one this user cannot create files in.
int CreateSpool() {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                        "/.kelmora-spool-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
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

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Errors of creating the new file that writing in place does not meet.
bool FolderRefusesNewFile(int error) {
  return error == EACCES || error == EPERM;
}

}  // namespace

struct FileSave::State {
  Route route = Route::Replace;
  std::string target;
  int output = -1;      // the output itself, when it exists
  struct stat old {};   // the output as it was, when it exists
  int newFile = -1;     // Replace: the file beside it; InPlace: the spool
  std::string newPath;  // Replace: the name of the file beside it
  std::uint64_t written = 0;
  bool keepExisting = false;  // the commit must not take a name that exists
  posix::SaveSignals signals;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (output >= 0) close(output);
    if (newFile >= 0) close(newFile);
    if (!newPath.empty()) unlink(newPath.c_str());
  }

  void DropNewFile() {
    CloseChecked(newFile);
    unlink(newPath.c_str());
    signals.ForgetFile();
    newPath.clear();
  }

  SaveResult BeginExisting();
  SaveResult BeginNew();
  SaveResult CommitReplace(const std::uint8_t* last, std::size_t size);
};

SaveResult FileSave::State::BeginExisting() {
  if (S_ISDIR(old.st_mode)) return Failed(SaveStep::Create, EISDIR);
  if (!S_ISREG(old.st_mode)) {
    // Opened as any program opens it: a FIFO waits here for its reader.
    output = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (output < 0) return Failed(SaveStep::Create, errno);
    route = Route::Direct;
    return SaveResult{};
  }
  // Must be writable by this user, as it would be to truncate it in place.
  output = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (output < 0) return Failed(SaveStep::Create, errno);
  if (fstat(output, &old) != 0) return Failed(SaveStep::Create, errno);
  if (!S_ISREG(old.st_mode)) {
    // Swapped for a special file since it was looked at.
    fcntl(output, F_SETFL, 0);
    route = Route::Direct;
    return SaveResult{};
  }
  // A rename would leave the other names with the old content.
  if (old.st_nlink > 1) {
    route = Route::InPlace;
    return SaveResult{};
  }
  newFile = CreateExclusive(posix::FolderOf(target), 0600, newPath);
  if (newFile < 0) {
    const int error = errno;
    newPath.clear();
    if (!FolderRefusesNewFile(error)) return Failed(SaveStep::Create, error);
    route = Route::InPlace;
    return SaveResult{};
  }
  signals.RemoveOnSignal(newPath);
  // Tried on the empty file: what cannot be carried over now never will be,
  // and the output is then written in place instead of changed.
  posix::Carried carried = posix::CarryOwner(old, newFile);
  if (carried.error == 0) carried = posix::CarryAttributes(output, old, newFile);
  if (!carried.possible) {
    DropNewFile();
    route = Route::InPlace;
    return SaveResult{};
  }
  if (carried.error != 0) return Failed(SaveStep::Create, carried.error);
  route = Route::Replace;
  return SaveResult{};
}

SaveResult FileSave::State::BeginNew() {
  // The mode any new file gets here: 0666 narrowed by the umask, or by the
  // folder's default ACL where it has one.
  newFile = CreateExclusive(posix::FolderOf(target), 0666, newPath);
  if (newFile < 0) {
    const int error = errno;
    newPath.clear();
    return Failed(SaveStep::Create, error);
  }
  signals.RemoveOnSignal(newPath);
  route = Route::Replace;
  return SaveResult{};
}

SaveResult FileSave::State::CommitReplace(const std::uint8_t* last, std::size_t size) {
  if (const int error = WriteInWritebackPieces(newFile, last, size, written); error != 0) {
    return Failed(SaveStep::Write, error);
  }
  if (output >= 0) {
    // Once more after the data: writing drops set-user-ID bits and capabilities.
    const posix::Carried carried = posix::CarryAttributes(output, old, newFile);
    if (carried.error != 0) return Failed(SaveStep::Write, carried.error);
  }
  if (fsync(newFile) != 0) return Failed(SaveStep::Write, errno);
  if (const int error = CloseChecked(newFile); error != 0) return Failed(SaveStep::Write, error);
  if (keepExisting) {
    const int error = posix::RenameWithoutReplace(newPath, target);
    if (error == EEXIST) return Failed(SaveStep::Exists, error);
    if (error != 0) return Failed(SaveStep::Create, error);
  } else if (rename(newPath.c_str(), target.c_str()) != 0) {
    return Failed(SaveStep::Create, errno);
  }
  signals.ForgetFile();
  newPath.clear();
  SyncFolder(posix::FolderOf(target));
  return SaveResult{};
}

FileSave::FileSave() = default;
FileSave::~FileSave() = default;

SaveResult FileSave::Begin(const Text& path, ExistingPath existing) {
  state_ = std::make_unique<State>();
  if (existing == ExistingPath::Keep) {
    // The name itself, not where a link leads: a link there, even one to
    // nothing, is something the user has put there.
    state_->target = posix::EncodeLocaleBytes(path);
    state_->keepExisting = true;
    struct stat info {};
    if (lstat(state_->target.c_str(), &info) == 0) return Failed(SaveStep::Exists, EEXIST);
    if (errno != ENOENT) return Failed(SaveStep::Create, errno);
    return state_->BeginNew();
  }
  const posix::SaveTarget found = posix::FindSaveTarget(posix::EncodeLocaleBytes(path));
  if (found.error != 0) return Failed(SaveStep::Create, found.error);
  state_->target = found.path;
  state_->old = found.info;
  return found.exists ? state_->BeginExisting() : state_->BeginNew();
}

SaveResult FileSave::Write(const std::uint8_t* data, std::size_t size) {
  State& state = *state_;
  int error = 0;
  switch (state.route) {
    case Route::Direct:
      error = posix::WriteAll(state.output, data, size);
      break;
    case Route::Replace:
      error = WriteInWritebackPieces(state.newFile, data, size, state.written);
      break;
    case Route::InPlace:
      if (state.newFile < 0 && size > 0) {
        state.newFile = CreateSpool();
        if (state.newFile < 0) return Failed(SaveStep::Write, errno);
      }
      error = posix::WriteAll(state.newFile, data, size);
      break;
  }
  if (error != 0) return Failed(SaveStep::Write, error);
  state.written += size;
  return SaveResult{};
}

SaveResult FileSave::Commit(const std::uint8_t* last, std::size_t size) {
  State& state = *state_;
  switch (state.route) {
    case Route::Direct: {
      if (const int error = posix::WriteAll(state.output, last, size); error != 0) {
        return Failed(SaveStep::Write, error);
      }
      if (const int error = CloseChecked(state.output); error != 0) {
        return Failed(SaveStep::Write, error);
      }
      return SaveResult{};
    }
    case Route::Replace:
      return state.CommitReplace(last, size);
    case Route::InPlace: {
      // A signal now would leave the output half old, half new: it waits.
      state.signals.Hold();
      int error =
          posix::WriteInPlace(state.output, state.old, state.newFile, state.written, last, size);
      if (const int closed = CloseChecked(state.output); error == 0) error = closed;
      state.signals.Release();
      return error == 0 ? SaveResult{} : Failed(SaveStep::Write, error);
    }
  }
  return SaveResult{};
}

SaveResult ReplaceFileContents(const Text& path, const std::uint8_t* data, std::size_t size) {
  FileSave save;
  if (const SaveResult begun = save.Begin(path); begun.failedStep != SaveStep::None) return begun;
  return save.Commit(data, size);
}

}  // namespace kelmora::platform
