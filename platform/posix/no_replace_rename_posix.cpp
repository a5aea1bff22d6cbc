#include "platform/posix/no_replace_rename.h"

namespace kelmora::platform::posix {

int RenameWithoutReplace(const std::string& from, const std::string& to) {
  return RenameByLink(from, to);
}

}  // namespace kelmora::platform::posix
