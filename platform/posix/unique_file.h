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

// 16 letters and digits from the system's random source, about 80 bits.
std::string RandomNamePart();

// The folder for files that need not lie beside the output: $TMPDIR or /tmp,
// with a trailing slash.
std::string TemporaryFolder();

}  // namespace kelmora::platform::posix
