#pragma once

#include <string>

namespace kelmora::platform::posix {

// Gives the file at from the name to, but only while to is free: 0, EEXIST
// when something has the name (nothing changed then), or another errno.
int RenameWithoutReplace(const std::string& from, const std::string& to);

// The same through a second hard link, which the kernel refuses to put over
// an existing name, and the removal of the first one.
int RenameByLink(const std::string& from, const std::string& to);

}  // namespace kelmora::platform::posix
