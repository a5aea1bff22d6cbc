#pragma once

#include <string>

namespace kelmora::platform::posix {

// Whether the file system that holds the open file fd keeps its files only
// in memory (tmpfs, ramfs): a power cut empties it, whatever fsync said.
// false where the system cannot tell. One implementation per system.
bool HeldInMemory(int fd);

}  // namespace kelmora::platform::posix
