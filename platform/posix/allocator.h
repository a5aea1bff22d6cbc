#pragma once

namespace kelmora::platform::posix {

// Set at start-up: whole-file buffers are served from mappings of their own
// where the C library lets a program ask for that.
void KeepLargeBlocksInOwnMappings();

}  // namespace kelmora::platform::posix
