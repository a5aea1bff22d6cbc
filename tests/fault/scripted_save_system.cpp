// The operating system's side of the save, scripted: the route, the faults,
// and what ends up at each path. The front that orders the steps is the real
// one, so the tests see what it leaves behind after each fault.

#include <algorithm>

#include "platform/file_save_system.h"
#include "tests/fault/scripted_platform.h"

namespace kelmora::platform {

using scripted::Current;

namespace {

std::string Latin1(const Text& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return out;
}

void Note(const std::string& event) {
  Current().events.push_back(event);
}

}  // namespace

struct SaveSystem::State {
  Text path;
  std::string pending;  // Replace: the new file; InPlace: the spool
  bool hasBackup = false;
  bool finished = false;  // the new file is flushed and closed
  bool held = false;      // interrupts wait
};

SaveSystem::SaveSystem() : state_(std::make_unique<State>()) {}
SaveSystem::~SaveSystem() = default;

SaveResult SaveSystem::BeginAtFreeName(const Text& path) {
  state_->path = path;
  Note("save " + Latin1(path));
  if (Current().saved.contains(path)) return SaveResult{SaveStep::Exists, 17};
  if (Current().saveCreateErrorCode != 0) {
    return SaveResult{SaveStep::Create, Current().saveCreateErrorCode};
  }
  return SaveResult{};
}

SaveResult SaveSystem::BeginAt(const Text& path, SaveRoute& route) {
  state_->path = path;
  Note("save " + Latin1(path));
  if (Current().saveCreateErrorCode != 0) {
    return SaveResult{SaveStep::Create, Current().saveCreateErrorCode};
  }
  route = Current().saveRoute;
  // A stream holds nothing of what came before; a file stays as it is until
  // the spool is written to it.
  if (route == SaveRoute::Direct && Current().outputIsStream) Current().saved[path].clear();
  return SaveResult{};
}

int SaveSystem::WriteNewFile(const std::uint8_t* data, std::size_t size) {
  scripted::Script& script = Current();
  ++script.saveWrites;
  if (script.saveWriteErrorCode != 0) return script.saveWriteErrorCode;
  if (size != 0) state_->pending.append(reinterpret_cast<const char*>(data), size);
  if (script.saveWrites == script.plantAtWrite) {
    Note("planted " + Latin1(state_->path));
    script.saved[state_->path] = script.planted;
  }
  return 0;
}

int SaveSystem::FinishNewFile() {
  state_->finished = true;
  return 0;
}

SaveResult SaveSystem::MoveNewFileIntoPlace(bool keepExisting) {
  // A front that moved a file not yet on the disk would show here.
  Note(state_->finished ? "move into place" : "move into place unflushed");
  if (keepExisting && Current().saved.contains(state_->path)) {
    return SaveResult{SaveStep::Exists, 17};
  }
  Current().saved[state_->path] = state_->pending;
  return SaveResult{};
}

int SaveSystem::WriteOutput(const std::uint8_t* data, std::size_t size) {
  if (Current().saveWriteErrorCode != 0) return Current().saveWriteErrorCode;
  Current().saved[state_->path].append(reinterpret_cast<const char*>(data), size);
  return 0;
}

int SaveSystem::CloseOutput() {
  state_->finished = true;
  if (Current().saveRoute == SaveRoute::InPlace) Note("close output");
  return Current().closeErrorCode;
}

int SaveSystem::WriteSpool(const std::uint8_t* data, std::size_t size) {
  return WriteNewFile(data, size);
}

// The real systems read their own state here; the script is elsewhere.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
bool SaveSystem::OutputIsStream() const {
  return Current().outputIsStream;
}

int SaveSystem::WriteSpoolToOutput() {
  Note("write spool to output");
  Current().saved[state_->path] = state_->pending;
  return 0;
}

SaveResult SaveSystem::BackUpOutput() {
  Note("back up");
  if (Current().backupPlaceInMemory) return SaveResult{SaveStep::BackupPlace, 0, u"/tmp/"};
  if (Current().backupErrorCode != 0) return SaveResult{SaveStep::Write, Current().backupErrorCode};
  Current().backups[state_->path] = Current().saved[state_->path];
  state_->hasBackup = true;
  return SaveResult{};
}

int SaveSystem::OverwriteOutput(const std::uint8_t* last, std::size_t lastSize) {
  // A front that overwrote with interrupts free to strike would show here.
  Note(state_->held ? "overwrite" : "overwrite unheld");
  scripted::Script& script = Current();
  std::string& output = script.saved[state_->path];
  const std::string fresh =
      state_->pending + std::string(reinterpret_cast<const char*>(last), lastSize);
  if (script.overwriteErrorCode != 0 || script.saveWriteErrorCode != 0) {
    // Half the new bytes over the old ones: neither old nor new.
    const std::size_t half = fresh.size() / 2;
    output.replace(0, std::min(half, output.size()), fresh.substr(0, half));
    return script.overwriteErrorCode != 0 ? script.overwriteErrorCode : script.saveWriteErrorCode;
  }
  output = fresh;
  return 0;
}

int SaveSystem::RestoreOutputFromBackup() {
  Note("restore");
  if (Current().restoreErrorCode != 0) return Current().restoreErrorCode;
  Current().saved[state_->path] = Current().backups[state_->path];
  return 0;
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
Text SaveSystem::EarlierBackup() const {
  return Current().earlierBackup;
}

Text SaveSystem::BackupPath() const {
  return u"." + state_->path + u".kelmora-backup-test";
}

int SaveSystem::RemoveBackup() {
  Note("remove backup");
  if (state_->hasBackup) Current().backups.erase(state_->path);
  state_->hasBackup = false;
  return 0;
}

void SaveSystem::HoldInterrupts() {
  state_->held = true;
  Note("hold interrupts");
}

void SaveSystem::ReleaseInterrupts() {
  state_->held = false;
  Note("release interrupts");
}

}  // namespace kelmora::platform
