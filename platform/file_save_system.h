#pragma once

// What each operating system supplies to FileSave (files.h): finding the node
// a path leads to and choosing how to reach it, the new file beside it, the
// spool, the backup and the writes. file_save.cpp holds what is the same on
// every system: the order of the steps and what a failure leaves behind.
// Error codes are the system's own (errno, GetLastError); 0 is success.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/text.h"
#include "platform/files.h"

namespace kelmora::platform {

// How a save reaches its output; README.md tells users when which is taken.
enum class SaveRoute {
  Replace,  // a new file beside the output, renamed over it or into a free name
  InPlace,  // the output itself overwritten, its old content backed up first
  Direct,   // a device, FIFO, socket or open descriptor: opened and written
};

class SaveSystem {
 public:
  SaveSystem();
  // Closes what is open and removes the new file and the spool; the backup
  // stays unless it was removed, since it may hold the only old content.
  ~SaveSystem();
  SaveSystem(const SaveSystem&) = delete;
  SaveSystem& operator=(const SaveSystem&) = delete;

  // Where the output path must be free: refuses an existing name (a link
  // included) with SaveStep::Exists and makes the new file beside it.
  SaveResult BeginAtFreeName(const Text& path);
  // Follows path to the node it leads to, refuses what the system would
  // refuse a program that opens it for writing, and chooses the route. For
  // Replace the new file is made and carries the old file's metadata; for
  // InPlace and Direct the output is open.
  SaveResult BeginAt(const Text& path, SaveRoute& route);
  // After BeginAt found a regular file: a backup of it that an earlier save
  // left, killed half way; empty for none. Never restored here: which
  // content the user wants is the user's to say.
  Text EarlierBackup() const;

  // Replace: the new file.
  int WriteNewFile(const std::uint8_t* data, std::size_t size);
  // Puts back what writing dropped (set-user-ID bits, capabilities), flushes
  // the new file to the disk and closes it.
  int FinishNewFile();
  // The new file takes the output's name, in one step; with keepExisting
  // only while that name is free (SaveStep::Exists otherwise). The old
  // output, if any, keeps its content until the step succeeds.
  SaveResult MoveNewFileIntoPlace(bool keepExisting);

  // Direct: the output itself. InPlace closes it too, before the backup goes.
  int WriteOutput(const std::uint8_t* data, std::size_t size);
  int CloseOutput();
  // Direct: a pipe, socket or terminal, whose reader takes each byte as it
  // comes and cannot wait for the whole content. Any other output (a file
  // reached through a descriptor's name, a device) gets it only once whole:
  // the pieces wait in the spool (WriteSpool).
  bool OutputIsStream() const;
  // Direct: writes what waits in the spool to the output, where it stands;
  // a file that the new content replaces is cut first.
  int WriteSpoolToOutput();

  // InPlace, and Direct but for a stream: the pieces before the last one
  // wait in a spool, made at the first piece, so that the output is touched
  // only once all have arrived.
  int WriteSpool(const std::uint8_t* data, std::size_t size);
  // Copies the output's whole content to a new backup file and flushes it
  // to the disk: beside the output, or in the temporary folder where the
  // output's folder takes no new file, as long as that folder keeps its
  // files through a power cut (SaveStep::BackupPlace otherwise; the
  // failure's step is Write for any other).
  SaveResult BackUpOutput();
  // Overwrites the output with the spool followed by last: reserves the new
  // size first (a full disk fails before any old byte changes), writes, cuts
  // to size, flushes, and puts back what writing dropped.
  int OverwriteOutput(const std::uint8_t* last, std::size_t lastSize);
  // Writes the backup's content back over the output and flushes it.
  int RestoreOutputFromBackup();
  // The backup's path, once BackUpOutput has made it.
  Text BackupPath() const;
  int RemoveBackup();

  // Interrupts that would end the process (signals, Ctrl+C) wait while the
  // output is neither old nor new.
  void HoldInterrupts();
  void ReleaseInterrupts();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelmora::platform
