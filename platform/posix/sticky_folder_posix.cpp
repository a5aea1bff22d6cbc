#include "platform/posix/sticky_folder.h"

namespace kelmora::platform::posix {

// Plain POSIX has no such guard, so there is nothing to honour.
StickyFolderSettings ReadStickyFolderSettings() {
  return {};
}

}  // namespace kelmora::platform::posix
