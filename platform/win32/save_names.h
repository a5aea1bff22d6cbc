#pragma once

// Paths and names of the files a save makes beside its output or in the
// temporary folder.

#include <windows.h>

#include "base/text.h"

namespace kelmora::platform::win32 {

// The folder part of path, its last separator included, so that a file made
// there lies on the output's volume and a rename cannot turn into a copy.
Text FolderOf(const Text& path);
Text FileNameOf(const Text& path);

// path made absolute by the system's rules; empty with GetLastError() set
// when it cannot be.
Text FullPath(const Text& path);

// path as a user writes it: "\\?\C:\x" as "C:\x", "\\?\UNC\host\share\x" as
// "\\host\share\x"; any other path as it is.
Text ShownPath(const Text& path);

// The system's temporary folder with its last separator; empty with
// GetLastError() set when there is none.
Text TemporaryFolder();

// 80 bits from the system's random source as 16 letters and digits, as on
// every system (fresh_names.h); empty with GetLastError() set when the
// source fails.
Text RandomName();

// Errors of making a file in a folder that say the folder takes none from
// this user (as opposed to a failing disk): the file can go elsewhere. The
// same three as on POSIX: no right (EACCES), no privilege (EPERM), read-only
// medium (EROFS).
bool FolderRefusesNewFile(DWORD error);

// Creates a file named prefix, a random name and suffix, one that did not
// exist before: another user who shares the folder cannot make the name in
// advance and so block or redirect the save. access, share, flags and
// security (null: what the folder passes on) go to CreateFileW.
// INVALID_HANDLE_VALUE with GetLastError() set and createdPath empty on
// failure.
HANDLE CreateFreshFile(const Text& prefix, const Text& suffix, DWORD access, DWORD share,
                       DWORD flags, Text& createdPath, SECURITY_ATTRIBUTES* security = nullptr);

// Moves the file at from to prefix and a random name, one that did not exist
// before, with write-through. ERROR_SUCCESS (movedPath holds the new name)
// or the error.
DWORD MoveToFreshName(const Text& from, const Text& prefix, Text& movedPath);

}  // namespace kelmora::platform::win32
