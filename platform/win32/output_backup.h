#pragma once

#include <windows.h>

#include "base/text.h"
#include "platform/win32/in_place_write.h"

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

  // Copies the whole content of output, open for reading at outputPath and
  // held alone, into a new file ".NAME.kelmora-backup-RANDOM" beside it, or
  // where the output's folder takes no new file into
  // ".kelmora-backup-VOLUME-INDEX-RANDOM" in the temporary folder, whose
  // other users are not to learn the output's name; it
  // takes that name once whole and flushed, and is a ".kelmora-RANDOM.tmp"
  // file until then. A copy that fails is removed again, also one that
  // fails by an exception: the output is still whole then.
  DWORD Make(HANDLE output, const Text& outputPath, CopyBuffer buffer);
  // Writes the copy back over output, cuts it to the copy's size and
  // flushes it. Allocates nothing.
  DWORD RestoreTo(HANDLE output, CopyBuffer buffer);
  DWORD Remove();

  // A backup of the output (open as output, at outputPath) that an earlier
  // save left, killed half way: its path, or empty when there is none.
  static Text FindEarlier(HANDLE output, const Text& outputPath);

  // Empty when none is made.
  const Text& Path() const { return path_; }

 private:
  DWORD Fill(HANDLE output, const Text& outputPath, CopyBuffer buffer);
  static Text PrefixBeside(const Text& outputPath);
  static Text PrefixInTemporaryFolder(HANDLE output);
  DWORD Create(HANDLE output, const Text& outputPath);
  DWORD Name();

  Text folder_;  // where the backup lies, with its trailing separator
  Text prefix_;  // of its name there
  Text path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace kelmora::platform::win32
