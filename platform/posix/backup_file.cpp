#include "platform/posix/backup_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/posix/descriptor_io.h"
#include "platform/posix/memory_file_system.h"
#include "platform/posix/save_target.h"
#include "platform/posix/sparse_copy.h"
#include "platform/posix/unique_file.h"

namespace kelmora::platform::posix {

namespace {

// Long enough to tell whose backup it is, short enough to stay within a
// file name's 255 bytes beside the rest of the name.
constexpr std::size_t kNameShown = 200;

// The first entry of folder whose name starts with prefix; empty for none,
// also where the folder cannot be read.
std::string EntryStartingWith(const std::string& folder, const std::string& prefix) {
  DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return std::string();
  std::string found;
  while (const dirent* entry = readdir(listing)) {
    if (std::string_view(entry->d_name).starts_with(prefix)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(listing);
  return found;
}

}  // namespace

BackupFile::~BackupFile() {
  if (fd_ >= 0) close(fd_);
}

int BackupFile::Make(int output, std::uint64_t size, const std::string& target, CopyBuffer buffer) {
  try {
    return Fill(output, size, target, buffer);
  } catch (...) {
    // Names are built on the heap; a failed backup leaves no file even then.
    static_cast<void>(Remove());
    throw;
  }
}

int BackupFile::Fill(int output, std::uint64_t size, const std::string& target, CopyBuffer buffer) {
  // Filled under a temporary name and given its own only once whole and on
  // the disk: a backup name never stands for less than the whole old content.
  struct stat outputInfo {};
  if (fstat(output, &outputInfo) != 0) return errno;
  std::string folder = FolderOf(target);
  std::string prefix = PrefixBeside(target);
  fd_ = CreateUniqueFile(folder, ".kelmora-", ".tmp", 0600, path_);
  if (fd_ < 0 && FolderRefusesNewFile(errno)) {
    // A shared folder: the name tells the output by its node, not its name.
    prefix = PrefixInTemporaryFolder(outputInfo);
    folder = TemporaryFolder();
    fd_ = CreateUniqueFile(folder, ".kelmora-", ".tmp", 0600, path_);
    // A backup that a power cut empties is no backup: the overwrite is the
    // moment a power cut would hurt. An output held in memory itself loses
    // no more through a backup beside it there.
    if (fd_ >= 0 && HeldInMemory(fd_) && !HeldInMemory(output)) {
      static_cast<void>(Remove());
      return kNoLastingPlace;
    }
  }
  if (fd_ < 0) return errno;
  size_ = size;
  // Holes stay holes: a sparse output's backup must not fill the disk.
  int error = CopyKeepingHoles(output, size, fd_, buffer);
  if (error == 0 && fsync(fd_) != 0) error = errno;
  if (error == 0) error = Name(folder, prefix);
  // The name goes to the disk with the content: a power cut must not leave
  // the content without a name to find it by.
  if (error == 0) error = SyncFolder(folder);
  if (error != 0) static_cast<void>(Remove());
  return error;
}

int BackupFile::Name(const std::string& folder, const std::string& prefix) {
  std::string backupPath;
  const int error = RenameToUniqueName(path_, folder, prefix, backupPath);
  if (error == 0) path_ = backupPath;
  return error;
}

std::string BackupFile::PrefixBeside(const std::string& target) {
  std::string prefix(".");
  prefix.append(target, target.rfind('/') + 1, kNameShown);
  prefix.append(".kelmora-backup-");
  return prefix;
}

std::string BackupFile::PrefixInTemporaryFolder(const struct stat& output) {
  std::string prefix(".kelmora-backup-");
  prefix.append(std::to_string(output.st_dev));
  prefix.push_back('-');
  prefix.append(std::to_string(output.st_ino));
  prefix.push_back('-');
  return prefix;
}

std::string BackupFile::FindEarlier(const std::string& target, const struct stat& output) {
  const std::string beside = FolderOf(target);
  if (std::string found = EntryStartingWith(beside, PrefixBeside(target)); !found.empty()) {
    return beside + found;
  }
  const std::string temporary = TemporaryFolder();
  if (std::string found = EntryStartingWith(temporary, PrefixInTemporaryFolder(output));
      !found.empty()) {
    return temporary + found;
  }
  return std::string();
}

int BackupFile::CopyBack(int output, CopyBuffer buffer) const {
  if (lseek(output, 0, SEEK_SET) < 0) return errno;
  if (const int error = CopyFromStart(fd_, size_, output, buffer); error != 0) return error;
  if (ftruncate(output, static_cast<off_t>(size_)) != 0) return errno;
  return fsync(output) == 0 ? 0 : errno;
}

int BackupFile::Remove() {
  if (path_.empty()) return 0;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  const int error = unlink(path_.c_str()) == 0 ? 0 : errno;
  path_.clear();
  return error;
}

}  // namespace kelmora::platform::posix
