#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "platform/posix/descriptor_io.h"

namespace kelmora::platform::posix {

// Overwrites the regular file open as output with the spool's first
// spoolSize bytes (spool -1 for none) followed by last, keeping the node
// itself: inode, links, owner, ACL and attributes (the set-ID bits that
// writing drops are the caller's to give back: RestoreModeBits). The new size is
// reserved on the disk first, so a full disk or a file-size limit fails
// before any old byte is touched, and the old size is then restored.
// Returns 0 or the errno of the failure; allocates nothing, so that a
// failure halfway is always one the caller can mend from the backup.
int WriteInPlace(int output, const struct stat& old, int spool, std::uint64_t spoolSize,
                 const std::uint8_t* last, std::size_t lastSize, CopyBuffer buffer);

}  // namespace kelmora::platform::posix
