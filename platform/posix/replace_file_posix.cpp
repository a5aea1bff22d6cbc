#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/posix/descriptor_io.h"
#include "platform/posix/locale_text.h"
#include "platform/posix/process_mask.h"
#include "platform/posix/writeback.h"

namespace kelmora::platform {

namespace {

constexpr std::size_t kWritebackPiece = std::size_t{8} << 20;

// The new file while it exists, so that an interrupt does not leave it behind.
// Plain storage: the signal handler may only make async-signal-safe calls.
char pendingNewFile[PATH_MAX + 64];
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemoveNewFileAndDie(int signalNumber) {
  if (pendingNewFile[0] != '\0') unlink(pendingNewFile);
  static_cast<void>(signal(signalNumber, SIG_DFL));
  static_cast<void>(raise(signalNumber));
}

class NewFileGuard {
 public:
  explicit NewFileGuard(const std::string& path) : path_(path) {
    std::memcpy(pendingNewFile, path.c_str(), std::min(path.size() + 1, sizeof pendingNewFile));
    pendingNewFile[sizeof pendingNewFile - 1] = '\0';
    struct sigaction action {};
    action.sa_handler = RemoveNewFileAndDie;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      sigaction(kCleanupSignals[i], &action, &previous_[i]);
    }
  }
  ~NewFileGuard() {
    if (fd_ >= 0) close(fd_);
    if (!kept_) unlink(path_.c_str());
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      sigaction(kCleanupSignals[i], &previous_[i], nullptr);
    }
    pendingNewFile[0] = '\0';
  }
  NewFileGuard(const NewFileGuard&) = delete;
  NewFileGuard& operator=(const NewFileGuard&) = delete;

  void Adopt(int fd) { fd_ = fd; }
  int CloseNow() {
    const int result = close(fd_);
    fd_ = -1;
    return result;
  }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
  struct sigaction previous_[std::size(kCleanupSignals)]{};
};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

// A symbolic link at the output path is written through, as opening it would.
std::string ResolveLinkTarget(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

int CreateExclusive(const std::string& folder, std::string& createdPath) {
  for (unsigned attempt = 0;; ++attempt) {
    createdPath =
        folder + ".kelmora-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    const int fd = open(createdPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST || attempt == 1000) return fd;
  }
}

// Written in pieces, each handed to the disk as soon as it is in the cache:
// the disk then works while the next piece is copied, and the closing fsync
// waits only for the last ones.
int WriteInWritebackPieces(int fd, const std::uint8_t* data, std::size_t size) {
  for (std::size_t offset = 0; offset < size; offset += kWritebackPiece) {
    const std::size_t piece = std::min(size - offset, kWritebackPiece);
    if (const int error = posix::WriteAll(fd, data + offset, piece); error != 0) return error;
    posix::StartWriteback(fd, static_cast<off_t>(offset), static_cast<off_t>(piece));
  }
  return 0;
}

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

SaveResult Failed(SaveStep step, int error) {
  return SaveResult{step, error};
}

}  // namespace

SaveResult ReplaceFileContents(const Text& path, const std::uint8_t* data, std::size_t size) {
  const std::string target = ResolveLinkTarget(posix::EncodeLocaleBytes(path));

  // An existing file must be one this user could open for writing, as it
  // would be if it were truncated in place; a new one gets the usual mode.
  mode_t mode = 0666 & ~posix::FileCreationMask();
  struct stat existing {};
  bool exists = stat(target.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return Failed(SaveStep::Create, EISDIR);
    const int probe = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0) return Failed(SaveStep::Create, errno);
    close(probe);
    mode = existing.st_mode & 07777;
  }

  const std::string folder = FolderOf(target);
  std::string newPath;
  const int fd = CreateExclusive(folder, newPath);
  if (fd < 0) return Failed(SaveStep::Create, errno);
  NewFileGuard guard(newPath);
  guard.Adopt(fd);

  if (const int error = WriteInWritebackPieces(fd, data, size); error != 0) {
    return Failed(SaveStep::Write, error);
  }
  if (exists) {
    // Keeps the owner where we may (as root); otherwise the file is ours.
    const bool ownerKept = fchown(fd, existing.st_uid, existing.st_gid) == 0;
    static_cast<void>(ownerKept);
  }
  const bool modeSet = fchmod(fd, mode) == 0;
  static_cast<void>(modeSet);
  if (fsync(fd) != 0) return Failed(SaveStep::Write, errno);
  if (guard.CloseNow() != 0) return Failed(SaveStep::Write, errno);
  if (rename(newPath.c_str(), target.c_str()) != 0) return Failed(SaveStep::Create, errno);
  guard.Keep();
  SyncFolder(folder);
  return SaveResult{};
}

}  // namespace kelmora::platform
