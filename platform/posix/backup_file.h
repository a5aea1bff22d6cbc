#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/posix/descriptor_io.h"

namespace kelmora::platform::posix {

// The whole old content of an output that is about to be overwritten in
// place, flushed to the disk with its name before the first old byte changes.
class BackupFile {
 public:
  BackupFile() = default;
  ~BackupFile();  // closes it; the file itself stays until Remove
  BackupFile(const BackupFile&) = delete;
  BackupFile& operator=(const BackupFile&) = delete;

  // Makes the backup's file, under a temporary name ".kelmora-<random>.tmp"
  // beside target or, with inTemporaryFolder, in the temporary folder;
  // readable by its owner only. Once sealed its name is
  // ".<name>.kelmora-backup-<random>" beside target, or
  // ".kelmora-backup-<device>-<inode>-<random>" in the temporary folder,
  // whose other users are not to learn the output's name. Returns 0 or the
  // errno.
  int Create(const std::string& target, const struct stat& output, bool inTemporaryFolder);

  // Whether the backup's file system keeps it through a power cut, or at
  // least as well as that of output, the file it backs up.
  bool Lasts(int output) const;

  // Copies the first size bytes of output into the backup, holes kept as
  // holes. Returns 0 or the errno.
  int Fill(int output, std::uint64_t size, CopyBuffer buffer);

  // Flushes the backup, gives it its own name and flushes that name: a
  // backup's name never stands for less than the whole old content, and a
  // power cut must not leave the content without a name to find it by.
  int Seal();

  // Writes the backup's content at output's position. Returns 0 or the
  // errno; allocates nothing.
  int CopyBack(int output, CopyBuffer buffer) const;

  // Returns 0 or the errno of the unlink; nothing to do when none was made.
  int Remove();

  // Empty when none is made.
  const std::string& Path() const { return path_; }

  // A backup of the output target (whose node is output) that an earlier
  // save left, killed half way: its path, or empty when there is none.
  static std::string FindEarlier(const std::string& target, const struct stat& output);

 private:
  static std::string PrefixBeside(const std::string& target);
  static std::string PrefixInTemporaryFolder(const struct stat& output);

  int fd_ = -1;
  std::string folder_;  // where it lies, with its trailing slash
  std::string prefix_;  // of its own name there
  std::string path_;
  std::uint64_t size_ = 0;
};

}  // namespace kelmora::platform::posix
