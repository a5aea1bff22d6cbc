// The operating system's side of the save, scripted: the output's facts, the
// faults, and what ends up at each path. The front that chooses the route
// and orders the steps is the real one, so the tests see what it leaves
// behind after each fault, and the stand-in notes each step it takes out of
// order.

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

// A step that can fail: counted, and failed where the script says so.
int Step(const std::string& name) {
  scripted::Script& script = Current();
  // Pushed first, so size() is this call's 1-based number: with failCall 3 the third step returns
  // failCallCode, whatever failingSteps says about its name. The methods below call Step before
  // they change the save's state, so a step failed here leaves that state as it was.
  script.saveCalls.push_back(name);
  if (static_cast<int>(script.saveCalls.size()) == script.failCall) return script.failCallCode;
  const auto failing = script.failingSteps.find(name);
  return failing != script.failingSteps.end() ? failing->second : 0;
}

// Only records. The step carries on, so one run can collect several violations.
void Violation(const std::string& what) {
  Current().violations.push_back(what);
}

// exists matters for Replace alone, where it decides between Regular and Missing. A set
// outputFacts overrides saveRoute and outputIsStream altogether.
OutputFacts FactsOfScript(bool exists) {
  const scripted::Script& script = Current();
  if (script.outputFacts) return *script.outputFacts;
  OutputFacts facts;
  switch (script.saveRoute) {
    case SaveRoute::Replace:
      facts.kind = exists ? NodeKind::Regular : NodeKind::Missing;
      break;
    case SaveRoute::InPlace:
      facts.kind = NodeKind::Regular;
      facts.links = 2;
      break;
    case SaveRoute::Direct:
      facts.kind = script.outputIsStream ? NodeKind::Stream : NodeKind::Device;
      break;
  }
  return facts;
}

}  // namespace

// How far one save has come. The contents at the paths live in the Script instead, where the test
// can read them after the save. Most flags are set by one step so that a later one can tell
// whether the order was kept.
struct SaveSystem::State {
  Text path;
  OutputFacts facts;
  bool outputOpen = false;
  std::size_t position = 0;  // the output's
  bool newFileMade = false;
  bool finished = false;  // the new file is flushed and closed
  // Bytes gathered for the new file; they reach saved only through one of the two moves into
  // place.
  std::string newFile;
  // Bytes held back until CopySpoolToOutput; until then the output is untouched by them.
  std::string spool;
  bool backupMade = false;
  bool backupInTemporaryFolder = false;
  bool backupSealed = false;
  bool reserved = false;
  bool unflushed = false;  // the output changed since its last flush
  bool held = false;       // interrupts wait

  // What a write to the output must find for the output to stay old or new.
  void ChangingOutput(const std::string& step) {
    if (!outputOpen) Violation(step + " on an output that is not open");
    // A stream cannot wait, so it is exempt from the order rules. A regular file without
    // openDescriptor needs interrupts held, a sealed backup and a reserved size. The other kinds
    // have to wait until the test has set committing.
    if (facts.kind == NodeKind::Stream) return;
    if (facts.kind == NodeKind::Regular && !facts.openDescriptor) {
      // Stays set until FlushOutput succeeds; RemoveBackup checks it.
      unflushed = true;
      if (!held) Violation(step + " while interrupts are free");
      if (!backupSealed) Violation(step + " before the backup is whole");
      if (!reserved) Violation(step + " before the new size is reserved");
    } else if (!Current().committing) {
      Violation(step + " before the whole content arrived");
    }
  }

  // Writes bytes over the output in place, or, where the script fails the
  // overwrite, half of them: neither old nor new. Returns the error.
  int Overwrite(const std::string& bytes) {
    // The fault strikes only once a backup exists and there are bytes to write. With 7 bytes, 3
    // are written and position moves by 3, which leaves a mix that only the backup can undo.
    const int error = backupMade && !bytes.empty() ? Current().overwriteErrorCode : 0;
    WriteAtPosition(error == 0 ? bytes : bytes.substr(0, bytes.size() / 2));
    return error;
  }

  // Bytes at the output's position, over what is there.
  void WriteAtPosition(const std::string& bytes) {
    std::string& output = Current().saved[path];
    // Growing first keeps position within the string, as replace() requires; a gap is filled with
    // zero bytes. Writing "XYZ" at 4 over "abcdef" gives "abcdXYZ" and position 7. A shorter write
    // leaves the old tail, which TruncateOutput has to cut.
    if (output.size() < position + bytes.size()) output.resize(position + bytes.size());
    output.replace(position, bytes.size(), bytes);
    position += bytes.size();
  }
};

SaveSystem::SaveSystem() : state_(std::make_unique<State>()) {}
// Defaulted here, below the definition of State, because deleting it through a unique_ptr needs
// the complete type.
SaveSystem::~SaveSystem() = default;

SaveResult SaveSystem::FindFreeName(const Text& path) {
  state_->path = path;
  Note("save " + Latin1(path));
  if (const int error = Step("find free name"); error != 0) return {SaveStep::Create, error};
  // A taken name is reported ahead of saveCreateErrorCode, with its own step, Exists, so the two
  // can be told apart.
  if (Current().saved.contains(path)) return SaveResult{SaveStep::Exists, Current().nameTakenCode};
  if (Current().saveCreateErrorCode != 0) {
    return SaveResult{SaveStep::Create, Current().saveCreateErrorCode};
  }
  return SaveResult{};
}

SaveResult SaveSystem::FindOutput(const Text& path, OutputFacts& facts) {
  State& state = *state_;
  state.path = path;
  Note("save " + Latin1(path));
  if (const int error = Step("find output"); error != 0) return {SaveStep::Create, error};
  if (Current().saveCreateErrorCode != 0) {
    return SaveResult{SaveStep::Create, Current().saveCreateErrorCode};
  }
  facts = FactsOfScript(Current().saved.contains(path));
  // Later steps judge by this copy, not by the caller's facts. On the error returns above, both
  // are left unchanged.
  state.facts = facts;
  // Whatever exists counts as open from here on, so it must be closed or let go before
  // ReplaceWithNewFile.
  state.outputOpen = facts.kind != NodeKind::Missing;
  // A stream holds nothing of what came before.
  if (facts.kind == NodeKind::Stream) Current().saved[path].clear();
  return SaveResult{};
}

Text SaveSystem::EarlierBackup() const {
  if (state_->facts.kind != NodeKind::Regular) Violation("earlier backup of no regular file");
  return Current().earlierBackup;
}

// The script stands in for the system's answers.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
bool SaveSystem::FolderRefusesNewFile(int error) const {
  return error == Current().folderRefusalCode;
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
bool SaveSystem::NameTaken(int error) const {
  return error == Current().nameTakenCode;
}

// Depends on the place CreateBackup recorded: a backup beside the output lasts, and so does the
// answer before there is a backup. One in the temporary folder lasts only if temporaryFolderLasts
// is set and backupPlaceInMemory is not.
bool SaveSystem::BackupPlaceLasts() const {
  const scripted::Script& script = Current();
  const bool temporaryLasts = script.temporaryFolderLasts && !script.backupPlaceInMemory;
  return !state_->backupInTemporaryFolder || temporaryLasts;
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
Text SaveSystem::TemporaryFolder() const {
  return u"/tmp/";
}

int SaveSystem::CreateNewFile(bool /*replacesOutput*/) {
  Note("create new file");
  if (const int error = Step("create new file"); error != 0) return error;
  // The same code that FolderRefusesNewFile recognizes, so the caller can tell a refusing folder
  // from another failure.
  if (!Current().folderTakesNewFile) return Current().folderRefusalCode;
  state_->newFileMade = true;
  return 0;
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
MetadataCarried SaveSystem::CarryMetadata() {
  // A failed step answers true plus an error, which keeps it distinct from carriesMetadata being
  // false, where the error is 0.
  if (const int error = Step("carry metadata"); error != 0) return MetadataCarried{true, error};
  return MetadataCarried{Current().carriesMetadata, 0};
}

void SaveSystem::DropNewFile() {
  Note("drop new file");
  state_->newFileMade = false;
}

int SaveSystem::WriteNewFile(const std::uint8_t* data, std::size_t size) {
  scripted::Script& script = Current();
  State& state = *state_;
  // Counted before the failure checks, so failed attempts have numbers too. WriteSpool shares this
  // counter.
  ++script.saveWrites;
  if (const int error = Step("write new file"); error != 0) return error;
  if (script.saveWriteErrorCode != 0) return script.saveWriteErrorCode;
  if (!state.newFileMade) Violation("write to no new file");
  if (size != 0) state.newFile.append(reinterpret_cast<const char*>(data), size);
  // Planted after the append succeeded, so the name is taken between this write and the move into
  // place.
  if (script.saveWrites == script.plantAtWrite) {
    Note("planted " + Latin1(state.path));
    script.saved[state.path] = script.planted;
  }
  return 0;
}

int SaveSystem::FinishNewFile() {
  if (const int error = Step("finish new file"); error != 0) return error;
  // Both moves into place check this flag.
  state_->finished = true;
  return 0;
}

int SaveSystem::RenameNewFileWithoutReplace() {
  State& state = *state_;
  Note("move into place");
  if (const int error = Step("rename new file"); error != 0) return error;
  if (!state.finished) Violation("new file moved before it was flushed");
  // Checked at the move itself, so an output planted during the writes is found here. It keeps its
  // content, and the new file still counts as made.
  if (Current().saved.contains(state.path)) return Current().nameTakenCode;
  Current().saved[state.path] = state.newFile;
  state.newFileMade = false;
  return 0;
}

// Unlike the rename, this overwrites whatever stands at the path, planted content included. The
// output must have been let go of first.
int SaveSystem::ReplaceWithNewFile() {
  State& state = *state_;
  Note("move into place");
  if (const int error = Step("replace"); error != 0) return error;
  if (!state.finished) Violation("new file moved before it was flushed");
  if (state.outputOpen) Violation("output replaced while open");
  Current().saved[state.path] = state.newFile;
  state.newFileMade = false;
  return 0;
}

// Unlike CloseOutput, this is no counted step, cannot fail and leaves no event.
void SaveSystem::LetGoOfOutput() {
  state_->outputOpen = false;
}

int SaveSystem::WriteSpool(const std::uint8_t* data, std::size_t size) {
  scripted::Script& script = Current();
  ++script.saveWrites;
  if (const int error = Step("write spool"); error != 0) return error;
  if (script.saveWriteErrorCode != 0) return script.saveWriteErrorCode;
  if (size != 0) state_->spool.append(reinterpret_cast<const char*>(data), size);
  if (script.saveWrites == script.plantAtWrite) {
    Note("planted " + Latin1(state_->path));
    script.saved[state_->path] = script.planted;
  }
  return 0;
}

std::uint64_t SaveSystem::SpoolSize() const {
  return state_->spool.size();
}

int SaveSystem::SeekOutput(std::uint64_t offset) {
  if (const int error = Step("seek output"); error != 0) return error;
  // Not checked against the output's size; a later write past the end fills the gap.
  state_->position = static_cast<std::size_t>(offset);
  return 0;
}

int SaveSystem::WriteOutput(const std::uint8_t* data, std::size_t size) {
  State& state = *state_;
  scripted::Script& script = Current();
  // Both failures return before ChangingOutput, so the output keeps its bytes. To get a
  // half-written output, use overwriteErrorCode instead.
  if (const int error = Step("write output"); error != 0) return error;
  if (script.saveWriteErrorCode != 0) return script.saveWriteErrorCode;
  state.ChangingOutput("write output");
  return state.Overwrite(std::string(reinterpret_cast<const char*>(data), size));
}

int SaveSystem::CopySpoolToOutput() {
  State& state = *state_;
  // For the remaining case, a regular file without openDescriptor, ReserveOutput notes
  // "overwrite".
  if (state.facts.kind != NodeKind::Regular || state.facts.openDescriptor) {
    Note("write spool to output");
  }
  if (const int error = Step("copy spool"); error != 0) return error;
  // Nothing to write, so the order rules are not checked and no entry appears in saved.
  if (state.spool.empty()) return 0;
  state.ChangingOutput("copy spool");
  return state.Overwrite(state.spool);
}

// Only sets the flag that ChangingOutput looks for; the output does not grow, and its size is
// ignored.
int SaveSystem::ReserveOutput(std::uint64_t /*size*/) {
  State& state = *state_;
  Note("overwrite");
  if (const int error = Step("reserve"); error != 0) return error;
  if (!state.held) Violation("reserve while interrupts are free");
  state.reserved = true;
  return 0;
}

int SaveSystem::TruncateOutput(std::uint64_t size) {
  State& state = *state_;
  if (const int error = Step("truncate"); error != 0) return error;
  state.ChangingOutput("truncate");
  std::string& output = Current().saved[state.path];
  // Only ever shortens: 6 bytes cut to 4 become 4, while a size of 10 leaves all 6. The write
  // position stays where it was.
  output.resize(std::min(output.size(), static_cast<std::size_t>(size)));
  return 0;
}

int SaveSystem::FlushOutput() {
  if (const int error = Step("flush output"); error != 0) return error;
  state_->unflushed = false;
  return 0;
}

void SaveSystem::RestoreDroppedMetadata() {}

int SaveSystem::CloseOutput() {
  State& state = *state_;
  if (state.facts.kind == NodeKind::Regular) Note("close output");
  // The two faults differ: a failed step leaves the output open, while closeErrorCode is reported
  // after it counts as closed, so closing again would be a violation.
  if (const int error = Step("close output"); error != 0) return error;
  if (!state.outputOpen) Violation("close of an output that is not open");
  state.outputOpen = false;
  return Current().closeErrorCode;
}

int SaveSystem::CreateBackup(BackupPlace place) {
  State& state = *state_;
  const bool temporary = place == BackupPlace::TemporaryFolder;
  Note(temporary ? "back up in the temporary folder" : "back up");
  if (!state.held) Violation("backup while interrupts are free");
  // Each place has its own step name, so failingSteps can fail the backup beside the output and
  // let the one in the temporary folder succeed.
  if (const int error = Step(temporary ? "create backup elsewhere" : "create backup"); error != 0) {
    return error;
  }
  const scripted::Script& script = Current();
  // Only the output's own folder refuses, with the code FolderRefusesNewFile knows; the temporary
  // folder is not affected by these settings.
  if (!temporary && (!script.folderTakesNewFile || script.backupPlaceInMemory)) {
    return script.folderRefusalCode;
  }
  if (state.backupMade) Violation("a second backup");
  state.backupMade = true;
  state.backupInTemporaryFolder = temporary;
  // Empty until CopyOutputToBackup fills it, and not to be relied on before SealBackup.
  Current().backups[state.path] = std::string();
  return 0;
}

int SaveSystem::CopyOutputToBackup(std::uint64_t& size) {
  State& state = *state_;
  if (const int error = Step("copy to backup"); error != 0) return error;
  if (Current().backupErrorCode != 0) return Current().backupErrorCode;
  const std::string& output = Current().saved[state.path];
  Current().backups[state.path] = output;
  // Set only on success; after an error the caller's size is unchanged.
  size = output.size();
  return 0;
}

int SaveSystem::SealBackup() {
  if (const int error = Step("seal backup"); error != 0) return error;
  state_->backupSealed = true;
  return 0;
}

int SaveSystem::CopyBackupToOutput() {
  State& state = *state_;
  Note("restore");
  if (const int error = Step("copy backup"); error != 0) return error;
  if (Current().restoreErrorCode != 0) return Current().restoreErrorCode;
  state.ChangingOutput("copy backup");
  // Writes at the current position, so the caller must seek to 0 first. If "abcdef" had become
  // "12345f", this brings "abcdef" back, but an output that had grown keeps its extra tail until
  // truncated. It bypasses Overwrite, so overwriteErrorCode does not strike the restore.
  state.WriteAtPosition(Current().backups[state.path]);
  return 0;
}

Text SaveSystem::BackupPath() const {
  if (!state_->backupSealed) Violation("path of a backup not yet whole");
  // For the path "out" this gives ".out.kelmora-backup-test", whichever place the backup was made
  // in.
  return u"." + state_->path + u".kelmora-backup-test";
}

int SaveSystem::RemoveBackup() {
  State& state = *state_;
  Note("remove backup");
  if (const int error = Step("remove backup"); error != 0) return error;
  // Until the flush, the backup may be the only whole copy on the disk, so it has to outlive it.
  if (state.unflushed) Violation("backup removed before the output is on the disk");
  if (state.backupMade) Current().backups.erase(state.path);
  state.backupMade = false;
  // A further overwrite in place then needs a new sealed backup.
  state.backupSealed = false;
  return 0;
}

// Has to come before CreateBackup and ReserveOutput and last through each change to a regular
// output, as all of these check held.
void SaveSystem::HoldInterrupts() {
  state_->held = true;
  Note("hold interrupts");
}

void SaveSystem::ReleaseInterrupts() {
  state_->held = false;
  Note("release interrupts");
}

}  // namespace kelmora::platform
