#pragma once

// Where a save's output path leads once symbolic links are followed.

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "base/text.h"

namespace kelmora::platform::win32 {

struct FollowedPath {
  Text path;  // empty when a link on the way cannot be read
  DWORD error = ERROR_SUCCESS;
};

// The file that path leads to once links are followed, as a path the wide
// calls take; path itself when nothing is there yet. A link whose target does
// not exist yet leads to that target, so that the save makes the file the
// link names and the link stays a link. wine shows a symbolic link of the
// host as the file it leads to, and one to nothing as nothing at all.
FollowedPath FollowLinks(const Text& path);

// The path that a symbolic link's reparse data (as FSCTL_GET_REPARSE_POINT
// gives it) names, for the link at linkPath, a full path without the "\\?\"
// prefix. A relative target is taken from the link's folder, as the system
// does. False for data that is not a well-formed symbolic link, or that names
// a place with no Win32 path.
bool LinkTargetFromReparseData(const std::uint8_t* data, std::size_t size, const Text& linkPath,
                               Text& target);

}  // namespace kelmora::platform::win32
