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
// the save before any old byte changes.
SaveResult CommitInPlace(SaveSystem& system, const std::uint8_t* last, std::size_t size) {
  const HeldInterrupts held(system);
  if (const int error = system.BackUpOutput(); error != 0) return WriteStep(error);
  if (const int error = system.OverwriteOutput(last, size); error != 0) {
    // Where the old content cannot be put back, the backup keeps it.
    if (system.RestoreOutputFromBackup() == 0) static_cast<void>(system.RemoveBackup());
    return WriteStep(error);
  }
  // The output is whole and on the disk; a backup left over is only a
  // leftover, not a failed save.
  static_cast<void>(system.RemoveBackup());
  return WriteStep(system.CloseOutput());
}

}  // namespace

struct FileSave::State {
  SaveSystem system;
  SaveRoute route = SaveRoute::Replace;
  bool keepExisting = false;  // the new file only ever takes a free name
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
  return state_->system.BeginAt(path, state_->route);
}

SaveResult FileSave::Write(const std::uint8_t* data, std::size_t size) {
  SaveSystem& system = state_->system;
  switch (state_->route) {
    case SaveRoute::Direct:
      return WriteStep(system.WriteOutput(data, size));
    case SaveRoute::Replace:
      return WriteStep(system.WriteNewFile(data, size));
    case SaveRoute::InPlace:
      return WriteStep(system.WriteSpool(data, size));
  }
  return SaveResult{};
}

SaveResult FileSave::Commit(const std::uint8_t* last, std::size_t size) {
  SaveSystem& system = state_->system;
  switch (state_->route) {
    case SaveRoute::Direct:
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
  if (const SaveResult begun = save.Begin(path); begun.failedStep != SaveStep::None) return begun;
  return save.Commit(data, size);
}

}  // namespace kelmora::platform
