#include <utility>

#include "platform/file_save_system.h"
#include "platform/files.h"

namespace kelmora::platform {

namespace {

SaveResult WriteStep(int error) {
  return error == 0 ? SaveResult{} : SaveResult{SaveStep::Write, error};
}

// Interrupts wait from the first byte of the backup to the last byte of the
// output: in between, the output may be neither old nor new.
class HeldInterrupts {
 public:
  explicit HeldInterrupts(SaveSystem& system) : system_(system) { system_.HoldInterrupts(); }
  ~HeldInterrupts() { system_.ReleaseInterrupts(); }
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;

 private:
  SaveSystem& system_;
};

// The output is overwritten only once its old content lies flushed in a
// backup: a kill or a power cut from then on leaves the old content whole
// there, whatever state the output is in. A backup that cannot be made stops
// the save before any old byte changes. From the first changed byte on,
// nothing here or below allocates, so every failure is one of these.
SaveResult CommitInPlace(SaveSystem& system, const std::uint8_t* last, std::size_t size) {
  const HeldInterrupts held(system);
  if (SaveResult backedUp = system.BackUpOutput(); backedUp.failedStep != SaveStep::None) {
    return backedUp;
  }
  // Taken now: the failure that names it comes when no allocation may.
  Text backup;
  try {
    backup = system.BackupPath();
  } catch (...) {
    // Nothing has changed yet; the backup is not needed.
    static_cast<void>(system.RemoveBackup());
    throw;
  }
  if (const int error = system.OverwriteOutput(last, size); error != 0) {
    if (system.RestoreOutputFromBackup() == 0) {
      static_cast<void>(system.RemoveBackup());
      return WriteStep(error);
    }
    return SaveResult{SaveStep::Write, error, std::move(backup)};
  }
  // A close can still report a write that failed (NFS does): the backup
  // stays until the output is closed, and stays when the close fails.
  if (const int error = system.CloseOutput(); error != 0) {
    return SaveResult{SaveStep::Write, error, std::move(backup)};
  }
  // The output is whole and on the disk; a backup left over is only a
  // leftover, not a failed save.
  static_cast<void>(system.RemoveBackup());
  return SaveResult{};
}

}  // namespace

struct FileSave::State {
  SaveSystem system;
  SaveRoute route = SaveRoute::Replace;
  bool keepExisting = false;  // the new file only ever takes a free name
  bool spoolDirect = false;   // Direct: the output waits for the whole content
  Text earlierBackup;
};

FileSave::FileSave() = default;
FileSave::~FileSave() = default;

SaveResult FileSave::Begin(const Text& path, ExistingPath existing) {
  state_ = std::make_unique<State>();
  if (existing == ExistingPath::Keep) {
    state_->keepExisting = true;
    state_->route = SaveRoute::Replace;
    return state_->system.BeginAtFreeName(path);
  }
  SaveResult begun = state_->system.BeginAt(path, state_->route);
  if (begun.failedStep == SaveStep::None && state_->route != SaveRoute::Direct) {
    state_->earlierBackup = state_->system.EarlierBackup();
  }
  if (begun.failedStep == SaveStep::None && state_->route == SaveRoute::Direct) {
    // Nothing reaches a file before the whole content has been given and
    // checked; only a stream's reader cannot wait for it.
    state_->spoolDirect = !state_->system.OutputIsStream();
  }
  return begun;
}

SaveResult FileSave::Write(const std::uint8_t* data, std::size_t size) {
  SaveSystem& system = state_->system;
  switch (state_->route) {
    case SaveRoute::Direct:
      return WriteStep(state_->spoolDirect ? system.WriteSpool(data, size)
                                           : system.WriteOutput(data, size));
    case SaveRoute::Replace:
      return WriteStep(system.WriteNewFile(data, size));
    case SaveRoute::InPlace:
      return WriteStep(system.WriteSpool(data, size));
  }
  return SaveResult{};
}

SaveResult FileSave::Commit(const std::uint8_t* last, std::size_t size) {
  SaveResult result = CommitByRoute(last, size);
  if (result.failedStep == SaveStep::None) result.earlierBackup = std::move(state_->earlierBackup);
  return result;
}

SaveResult FileSave::CommitByRoute(const std::uint8_t* last, std::size_t size) {
  SaveSystem& system = state_->system;
  switch (state_->route) {
    case SaveRoute::Direct:
      if (state_->spoolDirect) {
        if (const int error = system.WriteSpoolToOutput(); error != 0) return WriteStep(error);
      }
      if (const int error = system.WriteOutput(last, size); error != 0) return WriteStep(error);
      return WriteStep(system.CloseOutput());
    case SaveRoute::Replace:
      if (const int error = system.WriteNewFile(last, size); error != 0) return WriteStep(error);
      if (const int error = system.FinishNewFile(); error != 0) return WriteStep(error);
      return system.MoveNewFileIntoPlace(state_->keepExisting);
    case SaveRoute::InPlace:
      return CommitInPlace(system, last, size);
  }
  return SaveResult{};
}

SaveResult ReplaceFileContents(const Text& path, const std::uint8_t* data, std::size_t size) {
  FileSave save;
  if (SaveResult begun = save.Begin(path); begun.failedStep != SaveStep::None) return begun;
  return save.Commit(data, size);
}

}  // namespace kelmora::platform
