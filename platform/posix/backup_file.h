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
  static constexpr int kNoLastingPlace = -1;

  BackupFile() = default;
  ~BackupFile();  // closes it; the file itself stays until Remove
  BackupFile(const BackupFile&) = delete;
  BackupFile& operator=(const BackupFile&) = delete;

  // Copies size bytes of output (read from its start) into a new file
  // ".<name>.kelmora-backup-<random>" beside target, or, where target's
  // folder takes no new file, ".kelmora-backup-<device>-<inode>-<random>" in
  // the temporary folder, whose other users are not to learn the output's
  // name; readable by its owner only. It takes that name only once it holds them all; until then it
  // is a ".kelmora-<random>.tmp" file. Returns 0 or the errno, or kNoLastingPlace where the
  // temporary folder keeps its files in memory only and the output's own file system does not; a
  // failed backup leaves no file behind, also when it fails by an exception.
  int Make(int output, std::uint64_t size, const std::string& target, CopyBuffer buffer);

  // Writes the backup's content back over output from its start, cuts
  // output to that size and flushes it. Returns 0 or the errno; allocates
  // nothing.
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
  int Fill(int output, std::uint64_t size, const std::string& target, CopyBuffer buffer);
  int Name(const std::string& folder, const std::string& prefix);

  int fd_ = -1;
  std::string path_;
  std::uint64_t size_ = 0;
};

}  // namespace kelmora::platform::posix
