#pragma once

// Loading a file whole and replacing a file's contents in one step.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/text.h"

namespace kelmora::platform {

using FileHandle = std::intptr_t;

struct OpenedFile {
  bool opened = false;
  FileHandle handle = 0;
  int errorCode = 0;  // OS error code when not opened
};
// What opening a FIFO for reading does while no writer has opened it yet.
enum class FifoOpen {
  WaitForWriter,  // waits, as any reader's open does, and reads what it writes
  DoNotWait,      // returns at once; reads then find the end at once
};

// Opens an existing file for reading; others may read it meanwhile, not write.
// On Windows, which has no FIFOs, fifo changes nothing.
OpenedFile OpenFileForReading(const Text& path, FifoOpen fifo);

// The file's size, leaving its position where it was; -1 when it cannot be
// positioned.
std::int64_t MeasureFileSize(FileHandle file);

// Reads up to count bytes from the current position; returns how many arrived.
std::size_t ReadFromFile(FileHandle file, std::uint8_t* buffer, std::size_t count);

// Reads up to count bytes from offset on, whatever the current position,
// which is then unspecified; returns how many arrived. Two such reads of one
// file may run at once.
std::size_t ReadFromFileAt(FileHandle file, std::int64_t offset, std::uint8_t* buffer,
                           std::size_t count);

void CloseFile(FileHandle file);

// Exists: the path was there already and the save was told to keep it;
// nothing was written to it. BackupPlace: an output to be written in place
// whose folder takes no new file, where the only other place for its backup
// would not survive a power cut (a temporary folder held in memory); nothing
// was written to it.
enum class SaveStep { None, Create, Write, Exists, BackupPlace };
struct SaveResult {
  SaveResult() = default;
  SaveResult(SaveStep step, int error, Text backup = Text())
      : failedStep(step), errorCode(error), backupPath(std::move(backup)) {}

  SaveStep failedStep = SaveStep::None;  // None: the file now holds the data
  int errorCode = 0;                     // OS error code of the failed step
  // Write: where the output's old content lies when the save could not put
  // it back itself; empty when the output holds it again. BackupPlace: the
  // temporary folder refused.
  Text backupPath;
  // None: a backup of the output that an earlier save left, killed half
  // way, found and left as it is; empty for none.
  Text earlierBackup;
};
// Replaces the file at path with data in one step: the data goes to a new file
// beside it, reaches the disk, and is then renamed over path. On failure path
// keeps its old content and no new file is left behind. Where a rename would
// change what path is (a device, a FIFO, a hard-linked file, another user's
// file, one whose attributes cannot be carried over) the file is written in
// place instead, after its new size has been reserved on the disk.
SaveResult ReplaceFileContents(const Text& path, const std::uint8_t* data, std::size_t size);

// What a save does with a path that is already there (a file, a device, a
// link of any kind).
enum class ExistingPath { Replace, Keep };

// The same save for content that arrives in pieces of unknown total length,
// in constant memory: Begin, any number of Write calls, then Commit with the
// last piece (which may be empty). A save that is dropped before its Commit
// succeeded leaves path as it was and no file behind. With ExistingPath::Keep
// an existing path fails Begin with SaveStep::Exists, and so does Commit when
// something took the name meanwhile: the new file only ever takes a free name.
// A Commit that succeeds names a backup that an earlier, killed save left of
// the output (SaveResult::earlierBackup), which stays where it is.
class FileSave {
 public:
  FileSave();
  ~FileSave();
  FileSave(const FileSave&) = delete;
  FileSave& operator=(const FileSave&) = delete;

  SaveResult Begin(const Text& path, ExistingPath existing = ExistingPath::Replace);
  SaveResult Write(const std::uint8_t* data, std::size_t size);
  SaveResult Commit(const std::uint8_t* last, std::size_t size);

 private:
  SaveResult CommitByRoute(const std::uint8_t* last, std::size_t size);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelmora::platform
