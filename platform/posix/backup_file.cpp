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

int BackupFile::Create(const std::string& target, const struct stat& output,
                       bool inTemporaryFolder) {
  // A shared folder: there the name tells the output by its node, not its name.
  folder_ = inTemporaryFolder ? TemporaryFolder() : FolderOf(target);
  prefix_ = inTemporaryFolder ? PrefixInTemporaryFolder(output) : PrefixBeside(target);
  fd_ = CreateUniqueFile(folder_, ".kelmora-", ".tmp", 0600, path_);
  return fd_ >= 0 ? 0 : errno;
}

bool BackupFile::Lasts(int output) const {
  return !HeldInMemory(fd_) || HeldInMemory(output);
}

int BackupFile::Fill(int output, std::uint64_t size, CopyBuffer buffer) {
  size_ = size;
  // Holes stay holes: a sparse output's backup must not fill the disk.
  return CopyKeepingHoles(output, size, fd_, buffer);
}

int BackupFile::Seal() {
  if (fsync(fd_) != 0) return errno;
  std::string backupPath;
  if (const int error = RenameToUniqueName(path_, folder_, prefix_, backupPath); error != 0) {
    return error;
  }
  path_ = backupPath;
  return SyncFolder(folder_);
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
  return CopyFromStart(fd_, size_, output, buffer);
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
