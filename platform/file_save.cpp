#include <utility>

#include "platform/file_save_system.h"
#include "platform/files.h"

namespace kelmora::platform {

namespace {

SaveResult WriteStep(int error) {
  return error == 0 ? SaveResult{} : SaveResult{SaveStep::Write, error};
}

SaveResult CreateStep(int error) {
  return error == 0 ? SaveResult{} : SaveResult{SaveStep::Create, error};
}

bool Failed(const SaveResult& result) {
  return result.failedStep != SaveStep::None;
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

// The backup goes beside the output, or where the output's folder takes no
// new file, to the temporary folder, as long as that keeps it through a
// power cut: the overwrite is the moment a power cut would hurt.
SaveResult MakeBackup(SaveSystem& system, std::uint64_t& oldSize) {
  int error = system.CreateBackup(BackupPlace::BesideOutput);
  if (error != 0 && system.FolderRefusesNewFile(error)) {
    error = system.CreateBackup(BackupPlace::TemporaryFolder);
    if (error == 0 && !system.BackupPlaceLasts()) {
      static_cast<void>(system.RemoveBackup());
      return SaveResult{SaveStep::BackupPlace, 0, system.TemporaryFolder()};
    }
  }
  if (error == 0) error = system.CopyOutputToBackup(oldSize);
  if (error == 0) error = system.SealBackup();
  if (error != 0) static_cast<void>(system.RemoveBackup());
  return WriteStep(error);
}

// The new content over the old from the start, cut to size afterwards:
// truncating first would give back the blocks just reserved.
int Overwrite(SaveSystem& system, const std::uint8_t* last, std::size_t size,
              std::uint64_t newSize) {
  int error = system.SeekOutput(0);
  if (error == 0) error = system.CopySpoolToOutput();
  if (error == 0) error = system.WriteOutput(last, size);
  if (error == 0) error = system.TruncateOutput(newSize);
  if (error == 0) error = system.FlushOutput();
  if (error == 0) system.RestoreDroppedMetadata();
  return error;
}

int Restore(SaveSystem& system, std::uint64_t oldSize) {
  int error = system.SeekOutput(0);
  if (error == 0) error = system.CopyBackupToOutput();
  if (error == 0) error = system.TruncateOutput(oldSize);
  if (error == 0) error = system.FlushOutput();
  if (error == 0) system.RestoreDroppedMetadata();
  return error;
}

// The output is overwritten only once its old content lies flushed in a
// backup: a kill or a power cut from then on leaves the old content whole
// there, whatever state the output is in. A backup that cannot be made stops
// the save before any old byte changes, and so does a disk that has no room
// for the new size. From the first changed byte on nothing allocates (the
// system's steps take their buffers before), so every failure is one of
// these, and the output is put back from the backup.
SaveResult CommitInPlace(SaveSystem& system, const std::uint8_t* last, std::size_t size) {
  const HeldInterrupts held(system);
  std::uint64_t oldSize = 0;
  Text backup;
  try {
    if (SaveResult made = MakeBackup(system, oldSize); Failed(made)) return made;
    // Taken now: the failure that names it comes when no allocation may.
    backup = system.BackupPath();
  } catch (...) {
    // Nothing has changed yet; a backup made half way is not needed.
    static_cast<void>(system.RemoveBackup());
    throw;
  }
  const std::uint64_t newSize = system.SpoolSize() + size;
  if (const int error = system.ReserveOutput(newSize); error != 0) {
    static_cast<void>(system.RemoveBackup());
    return WriteStep(error);
  }
  if (const int error = Overwrite(system, last, size, newSize); error != 0) {
    if (Restore(system, oldSize) == 0) {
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

// How a save reaches its output, chosen at its start.
struct Route {
  SaveRoute way = SaveRoute::Replace;
  bool keepExisting = false;  // Replace: the new file only ever takes a free name
  bool spoolDirect = false;   // Direct: the output waits for the whole content
  bool cutFirst = false;      // Direct: the new content replaces the file's
  Text earlierBackup;
};

// A new file beside the output, renamed over it, wherever that leaves the
// output's node as it was apart from its content; the output itself,
// written in place behind a backup, where a rename would change what the
// path is; and a device or stream written where it stands.
SaveResult ChooseRoute(SaveSystem& system, const OutputFacts& facts, Route& route) {
  if (facts.openDescriptor || facts.kind == NodeKind::Device || facts.kind == NodeKind::Stream) {
    route.way = SaveRoute::Direct;
    // Nothing reaches a file before the whole content has been given and
    // checked; only a stream's reader cannot wait for it.
    route.spoolDirect = facts.kind != NodeKind::Stream;
    route.cutFirst = facts.cutFirst;
    return SaveResult{};
  }
  route.way = SaveRoute::Replace;
  if (facts.kind == NodeKind::Missing) return CreateStep(system.CreateNewFile(false));
  route.earlierBackup = system.EarlierBackup();
  route.way = SaveRoute::InPlace;
  // A rename would leave the other names with the old content.
  if (facts.links > 1) return SaveResult{};
  if (const int error = system.CreateNewFile(true); error != 0) {
    // Writing in place needs no new file in the folder.
    return system.FolderRefusesNewFile(error) ? SaveResult{} : CreateStep(error);
  }
  // Tried on the empty file: what cannot be carried over now never will be,
  // and the output is then written in place instead of changed.
  const MetadataCarried carried = system.CarryMetadata();
  if (!carried.possible) {
    system.DropNewFile();
    return SaveResult{};
  }
  if (carried.error != 0) return CreateStep(carried.error);
  system.LetGoOfOutput();
  route.way = SaveRoute::Replace;
  return SaveResult{};
}

// A file that the new content replaces is cut only once the whole content
// is there; a stream has had every piece as it came.
SaveResult CommitDirect(SaveSystem& system, const Route& route, const std::uint8_t* last,
                        std::size_t size) {
  if (route.spoolDirect) {
    if (route.cutFirst) {
      if (const int error = system.TruncateOutput(0); error != 0) return WriteStep(error);
    }
    if (const int error = system.CopySpoolToOutput(); error != 0) return WriteStep(error);
  }
  if (const int error = system.WriteOutput(last, size); error != 0) return WriteStep(error);
  return WriteStep(system.CloseOutput());
}

// The new file reaches the disk before it takes the output's name.
SaveResult CommitReplace(SaveSystem& system, const Route& route, const std::uint8_t* last,
                         std::size_t size) {
  if (const int error = system.WriteNewFile(last, size); error != 0) return WriteStep(error);
  if (const int error = system.FinishNewFile(); error != 0) return WriteStep(error);
  if (!route.keepExisting) return CreateStep(system.ReplaceWithNewFile());
  if (const int error = system.RenameNewFileWithoutReplace(); error != 0) {
    return SaveResult{system.NameTaken(error) ? SaveStep::Exists : SaveStep::Create, error};
  }
  return SaveResult{};
}

}  // namespace

struct FileSave::State {
  SaveSystem system;
  Route route;
};

FileSave::FileSave() = default;
FileSave::~FileSave() = default;

SaveResult FileSave::Begin(const Text& path, ExistingPath existing) {
  state_ = std::make_unique<State>();
  SaveSystem& system = state_->system;
  if (existing == ExistingPath::Keep) {
    state_->route.keepExisting = true;
    if (SaveResult free = system.FindFreeName(path); Failed(free)) return free;
    return CreateStep(system.CreateNewFile(false));
  }
  OutputFacts facts;
  if (SaveResult found = system.FindOutput(path, facts); Failed(found)) return found;
  return ChooseRoute(system, facts, state_->route);
}

SaveResult FileSave::Write(const std::uint8_t* data, std::size_t size) {
  SaveSystem& system = state_->system;
  switch (state_->route.way) {
    case SaveRoute::Direct:
      return WriteStep(state_->route.spoolDirect ? system.WriteSpool(data, size)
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
  if (!Failed(result)) result.earlierBackup = std::move(state_->route.earlierBackup);
  return result;
}

SaveResult FileSave::CommitByRoute(const std::uint8_t* last, std::size_t size) {
  SaveSystem& system = state_->system;
  switch (state_->route.way) {
    case SaveRoute::Direct:
      return CommitDirect(system, state_->route, last, size);
    case SaveRoute::Replace:
      return CommitReplace(system, state_->route, last, size);
    case SaveRoute::InPlace:
      return CommitInPlace(system, last, size);
  }
  return SaveResult{};
}

SaveResult ReplaceFileContents(const Text& path, const std::uint8_t* data, std::size_t size) {
  FileSave save;
  if (SaveResult begun = save.Begin(path); Failed(begun)) return begun;
  return save.Commit(data, size);
}

}  // namespace kelmora::platform
