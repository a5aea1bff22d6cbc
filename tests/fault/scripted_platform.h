#pragma once

// A stand-in for the operating-system services, for faults that cannot be
// made for real on a test machine: a file that shrinks while it loads, a disk
// that fails the flush, a console that refuses the third write. The tests
// script it, run the whole tool in-process and read back what it did.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/file_save_system.h"

namespace kelmora::scripted {

// EndProcess() throws this instead of ending the test process.
struct ProcessEnded {
  int exitStatus;
};

// Its fields are grouped by what they script, not packed by size.
struct Script {  // NOLINT(clang-analyzer-optin.performance.Padding)
  // Command line
  Text argument1;               // KelmoraEnc's one argument
  std::vector<Text> arguments;  // KelmoraDec's, all after the program name

  // Files to load, by path; a missing entry fails to open with kFileNotFound.
  std::map<Text, std::string> files;
  int openErrorCode = 0;           // when set, every open fails with it
  std::int64_t measuredSize = -2;  // when not -2, MeasureFileSize answers this
  std::size_t deliverAtMost = SIZE_MAX;

  // Saving: the real front (FileSave) over a scripted system. saved is what
  // the disk holds at each output path; put an old output there beforehand.
  // The output's facts in short: Replace a file with one name (or none yet),
  // InPlace one with two names, Direct a device or, with outputIsStream, a
  // pipe or terminal, which cannot wait.
  platform::SaveRoute saveRoute = platform::SaveRoute::Replace;
  bool outputIsStream = false;
  std::optional<platform::OutputFacts> outputFacts;  // when set, in place of the short form
  // What the system tells about the output's folders and files.
  bool carriesMetadata = true;     // false: the new file cannot take the output's owner
  bool folderTakesNewFile = true;  // false: a file made beside the output fails
  bool temporaryFolderLasts = true;
  int folderRefusalCode = 13;   // the system's code for a folder that takes no new file
  int nameTakenCode = 17;       // and for a name that is taken
  int saveCreateErrorCode = 0;  // the save fails at finding the output, with this code
  int saveWriteErrorCode = 0;   // every write of the save fails with this code
  int backupErrorCode = 0;      // copying the output into its backup fails
  // The output's folder takes no backup and the temporary folder, "/tmp/",
  // is held in memory.
  bool backupPlaceInMemory = false;
  Text earlierBackup;          // a backup a killed save left of the output, found at the start
  int overwriteErrorCode = 0;  // writing in place fails halfway through the first piece
  int restoreErrorCode = 0;    // putting the backup back fails
  int closeErrorCode = 0;      // closing the output written to fails
  // Any step by its name in saveCalls fails at every call with the code.
  std::map<std::string, int> failingSteps;
  int failCall = 0;  // 1-based number in saveCalls of the one call that fails; 0: none
  int failCallCode = 0;
  std::map<Text, std::string> saved;
  std::map<Text, std::string> backups;  // by output path: backups made and not removed
  int saveWrites = 0;                   // pieces written to the new file or the spool
  // Another program takes the output's name right after the save's write of
  // this number (1-based; 0: never), leaving planted there.
  int plantAtWrite = 0;
  std::string planted;
  // Every step of the system's that can fail, in the order the save took them.
  std::vector<std::string> saveCalls;
  // Set by a test before it commits: an output that can wait and changes
  // before then is a fault of the front.
  bool committing = false;
  // What the stand-in saw the front do out of order (an output changed
  // before its backup was whole, a new file moved before it was flushed...).
  std::vector<std::string> violations;

  // Opens, closes, saves and console writes, in the order the run made them.
  std::vector<std::string> events;

  // Console
  bool outputUsable = true;
  bool outputIsCharacterDevice = false;
  int failWriteNumber = 0;  // 1-based number of the write that fails; 0: none
  int writeErrorCode = 0;
  std::vector<std::string> writes;  // each write's bytes, in order
  int inputOpenErrorCode = 0;
  std::vector<std::string> inputBlocks;  // what each read delivers
  int inputReadErrorCode = 0;            // after the blocks, reads fail with it
  bool inputBrokenPipe = false;          // after the blocks, the writer has gone
  std::size_t inputReads = 0;            // reads made, whatever they delivered
  bool standardErrorIsConsole = false;
  bool consoleBelongsToThisProcessAlone = false;
  std::string standardError;  // lines, text and the last-resort report, as written

  std::map<int, Text> systemErrorTexts;
  int closedFiles = 0;
  int openedFiles = 0;
};

constexpr int kFileNotFound = 2;

// The script the stand-in follows; reset it before each test.
Script& Current();

}  // namespace kelmora::scripted
