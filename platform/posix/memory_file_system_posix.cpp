#include "platform/posix/memory_file_system.h"

namespace kelmora::platform::posix {

// Plain POSIX names no file system types: every place counts as kept.
bool HeldInMemory(int) {
  return false;
}

}  // namespace kelmora::platform::posix
