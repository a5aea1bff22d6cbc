#pragma once

#include <sys/types.h>

namespace kelmora::platform::posix {

// Asks the system to start writing the given range of the file to the disk
// now, so that the disk works while the caller copies the next piece. Only a
// hint: the fsync that follows still waits for every byte and reports every
// failure. Where the system has no such call, nothing happens.
void StartWriteback(int fd, off_t offset, off_t length);

}  // namespace kelmora::platform::posix
