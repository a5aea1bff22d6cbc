#pragma once

#include "base/text.h"
#include "core/exceptions.h"

namespace kelmora {

// The system's text for an OS error code without its trailing periods, line
// break and blanks; empty when the system has no text for it.
Text OsErrorText(int osErrorCode);

// Message of a console I/O failure: the fixed text for the code, else
// "E/A-Fehler <code>".
Text InOutErrorText(int ioErrorCode);

EInOutError MakeInOutError(int ioErrorCode);

// The input file could not be opened; the message names its full path.
EFOpenError MakeOpenError(const Text& name, int osErrorCode);

// The output file could not be created; its full path stands in quotes.
EFCreateError MakeCreateError(const Text& name, int osErrorCode);

EReadError MakeReadError();
EWriteError MakeWriteError();
// A failed save that could not put the output's old content back: the line
// names the backup that holds it.
EWriteError MakeWriteErrorBackupKept(const Text& backupPath);
// An output to be written in place has no place for its backup that
// survives a power cut: the line says why and names TMPDIR, which moves it.
EWriteError MakeNoLastingBackupPlaceError(const Text& temporaryFolder);

// Not a failure: the line that names a backup of the output that an earlier
// save left, killed half way, and that stays for the user to look at.
Text EarlierBackupLine(const Text& backupPath);
EStreamError MakeStreamExpandError();

// Gives back a zlib result of 0 or above; a negative one raises
// EZCompressionError with zlib's text for it.
int CheckZlibResult(int zlibResult);

}  // namespace kelmora
