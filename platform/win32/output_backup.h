#pragma once

#include <windows.h>

#include <cstdint>

#include "base/text.h"
#include "platform/win32/handle_io.h"

namespace kelmora::platform::win32 {

// A copy of an output's content taken before the output is overwritten in
// place, flushed to the disk first: should the process or the machine stop
// half way, the old content lies whole in it. The file stays when the
// object goes, unless Remove ran: it may hold the only old content.
class OutputBackup {
 public:
  OutputBackup() = default;
  ~OutputBackup();
  OutputBackup(const OutputBackup&) = delete;
  OutputBackup& operator=(const OutputBackup&) = delete;

  // Makes the backup's file under a temporary name ".kelmora-RANDOM.tmp"
  // beside the output at outputPath or, with inTemporaryFolder, in the
  // temporary folder. Once sealed its name is ".NAME.kelmora-backup-RANDOM"
  // beside the output, or ".kelmora-backup-VOLUME-INDEX-RANDOM" in the
  // temporary folder, whose other users are not to learn the output's name.
  DWORD Create(HANDLE output, const Text& outputPath, bool inTemporaryFolder);
  // Copies the whole content of output (open for reading, held alone) into
  // the backup; size is then its length. Moves output's position.
  DWORD Fill(HANDLE output, std::uint64_t& size, CopyBuffer buffer);
  // Flushes the backup and gives it its own name once whole: a file of that
  // name is always a whole backup.
  DWORD Seal();
  // Writes the backup's content at output's position. Allocates nothing.
  DWORD CopyTo(HANDLE output, CopyBuffer buffer);
  DWORD Remove();

  // A backup of the output (open as output, at outputPath) that an earlier
  // save left, killed half way: its path, or empty when there is none.
  static Text FindEarlier(HANDLE output, const Text& outputPath);

  // Empty when none is made.
  const Text& Path() const { return path_; }

 private:
  static Text PrefixBeside(const Text& outputPath);
  static Text PrefixInTemporaryFolder(HANDLE output);

  Text folder_;  // where the backup lies, with its trailing separator
  Text prefix_;  // of its name there
  Text path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::uint64_t size_ = 0;
};

}  // namespace kelmora::platform::win32
