#pragma once

// What each operating system supplies to FileSave (files.h): facts about the
// output and its folders, and small steps on the files a save makes. Which
// route a save takes and the order of its steps, with what each failure
// leaves behind, are the same on every system and live in file_save.cpp.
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

// What stands at the output's path once links are followed.
enum class NodeKind {
  Missing,  // nothing yet: the save makes it
  Regular,  // a file, open for reading and writing
  Device,   // a device or FIFO that can wait for the whole content
  Stream,   // a pipe, socket or terminal, whose reader takes each byte as it comes
};

struct OutputFacts {
  NodeKind kind = NodeKind::Missing;
  // Reached through the name of an open descriptor (/dev/fd/3): the open
  // file is written where it stands, never replaced by a rename.
  bool openDescriptor = false;
  // Written where it stands: the new content replaces the file's, so it is
  // cut before the content goes in.
  bool cutFirst = false;
  std::uint32_t links = 1;  // Regular: names of the file
};

// Whether the new file could take the output's owner, ACL, attributes and
// mode exactly. Not possible: this user or file system cannot, and the
// output is written in place instead.
struct MetadataCarried {
  bool possible = true;
  int error = 0;  // a step that failed otherwise
};

enum class BackupPlace {
  BesideOutput,     // in the output's folder
  TemporaryFolder,  // where the output's folder takes no new file
};

class SaveSystem {
 public:
  SaveSystem();
  // Closes what is open and removes the new file and the spool; the backup
  // stays unless it was removed, since it may hold the only old content.
  ~SaveSystem();
  SaveSystem(const SaveSystem&) = delete;
  SaveSystem& operator=(const SaveSystem&) = delete;

  // Facts.

  // Where the output path must be free: SaveStep::Exists for an existing
  // name, a link included (even one to nothing).
  SaveResult FindFreeName(const Text& path);
  // Follows path to the node it leads to, refuses (SaveStep::Create) what the
  // system would refuse a program that opens it for writing, and opens an
  // existing output (a FIFO waits here for its reader, as any writer's open).
  SaveResult FindOutput(const Text& path, OutputFacts& facts);
  // After FindOutput found a regular file: a backup of it that an earlier
  // save left, killed half way; empty for none.
  Text EarlierBackup() const;
  // Errors of making a file in a folder that say the folder takes none from
  // this user (as opposed to a failing disk): the file can go elsewhere.
  bool FolderRefusesNewFile(int error) const;
  // Errors of a rename without replace that say the name is taken.
  bool NameTaken(int error) const;
  // After CreateBackup: whether the backup's place keeps it through a power
  // cut, or loses no more than the output's own place would.
  bool BackupPlaceLasts() const;
  // The folder a backup goes to where the output's folder takes none.
  Text TemporaryFolder() const;

  // The new file beside the output (Replace).

  // Makes it under a fresh name; where it replaces an existing output, it
  // is readable by its owner alone until it takes the output's metadata.
  int CreateNewFile(bool replacesOutput);
  // Gives it the output's owner, ACL, attributes and mode; once more after
  // the data (FinishNewFile), since writing drops some of them.
  MetadataCarried CarryMetadata();
  // Removes it again.
  void DropNewFile();
  int WriteNewFile(const std::uint8_t* data, std::size_t size);
  // Carries again what writing dropped, flushes the file to the disk and
  // closes it.
  int FinishNewFile();
  // Gives it the output's name, only while that name is free.
  int RenameNewFileWithoutReplace();
  // Puts it in the output's place in one step; the old output keeps its
  // content until the step succeeds. The folder's entry is flushed.
  int ReplaceWithNewFile();
  // The output that the new file replaces is not written: it is closed
  // where the system needs it closed to be replaced.
  void LetGoOfOutput();

  // The spool: pieces that wait, nameless, in the temporary folder until the
  // whole content has arrived.
  int WriteSpool(const std::uint8_t* data, std::size_t size);
  std::uint64_t SpoolSize() const;

  // The output itself (InPlace, Direct).

  // Moves the output's position, from its start.
  int SeekOutput(std::uint64_t offset);
  int WriteOutput(const std::uint8_t* data, std::size_t size);
  // Writes the spool's content at the output's position.
  int CopySpoolToOutput();
  // Takes size bytes on the disk for the output without changing what it
  // holds; a reservation that fails leaves the output's size as it was.
  int ReserveOutput(std::uint64_t size);
  int TruncateOutput(std::uint64_t size);
  int FlushOutput();
  // Gives back the metadata that writing dropped (set-user-ID bits,
  // capabilities), where this user may; nothing to do on some systems.
  void RestoreDroppedMetadata();
  int CloseOutput();

  // The backup of an output written in place.

  // Makes it under a temporary name at place, readable by its owner alone.
  int CreateBackup(BackupPlace place);
  // Copies the output's whole content as it is now (holes stay holes) into
  // the backup; size is then that content's length.
  int CopyOutputToBackup(std::uint64_t& size);
  // Flushes the backup, gives it its own fresh name and flushes that name:
  // a backup's name never stands for less than the whole old content.
  int SealBackup();
  // Writes the backup's content at the output's position.
  int CopyBackupToOutput();
  // The backup's path, once sealed.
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
