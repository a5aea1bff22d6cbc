#pragma once

#include <windows.h>

#include "base/text.h"

namespace kelmora::platform::win32 {

// What the output's name holds once a replace has ended.
enum class OutputHolds { New, Old, Neither };

struct ReplaceOutcome {
  OutputHolds holds = OutputHolds::New;
  DWORD error = ERROR_SUCCESS;  // why the new content is not there
};

// Puts the closed new file at newPath in the place of the existing file at
// target with ReplaceFileW, which gives it the old file's ACL, attributes and
// alternate data streams, and flushes the result to the disk. The old file
// goes to a backup beside target on the way, so that a replace that stops
// half way can be undone; once the new file is in place the backup is
// removed.
//
// On failure the old file has its name back, or, where even that rename
// fails, the new file takes the name: the output then holds what the save was
// asked to write, and the save counts as done. Neither: both renames failed;
// the old content lies in the backup beside target, its only copy, which
// stays, and the new file, which the run can make again, is not needed.
ReplaceOutcome ReplaceExisting(const Text& target, const Text& newPath);

}  // namespace kelmora::platform::win32
