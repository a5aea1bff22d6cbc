#pragma once

#include <sys/types.h>

#include <string>

namespace kelmora::platform::posix {

// Creates a new file folder + prefix + <random> + suffix, open for writing
// (and reading), with mode narrowed by the umask. The random part comes from
// the system's random source, so another user cannot take the names ahead of
// the save in a shared folder. Returns the descriptor, or -1 with errno set.
int CreateUniqueFile(const std::string& folder, const std::string& prefix,
                     const std::string& suffix, mode_t mode, std::string& createdPath);

// Gives the file at from the name folder + prefix + <random>, only while
// that name is free. Returns 0 (renamedPath holds the new name) or the errno.
int RenameToUniqueName(const std::string& from, const std::string& folder,
                       const std::string& prefix, std::string& renamedPath);

// Errors of making a file in a folder that say the folder takes none from
// this user (as opposed to a failing disk): the file can go elsewhere.
bool FolderRefusesNewFile(int error);

// The folder for files that need not lie beside the output: $TMPDIR or /tmp,
// with a trailing slash.
std::string TemporaryFolder();

}  // namespace kelmora::platform::posix
