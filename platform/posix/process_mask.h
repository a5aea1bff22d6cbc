#pragma once

#include <sys/types.h>

namespace kelmora::platform::posix {

// The process's file-creation mask, read once at start-up.
void RememberFileCreationMask();
mode_t FileCreationMask();

}  // namespace kelmora::platform::posix
