#pragma once

#include <cstdint>

#include "platform/posix/descriptor_io.h"

namespace kelmora::platform::posix {

// Copies the first size bytes of the regular file from to the start of the
// empty regular file to, leaving where from has holes holes in to as well:
// a sparse file of many gigabytes that holds a few kilobytes takes a few
// kilobytes again. Moves both files' positions. Returns 0 or the errno; EIO
// when from holds fewer bytes. Where the system cannot find holes, every
// byte is copied. One implementation per system.
int CopyKeepingHoles(int from, std::uint64_t size, int to, CopyBuffer buffer);

}  // namespace kelmora::platform::posix
