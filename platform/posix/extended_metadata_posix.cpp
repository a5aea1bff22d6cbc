#include <cerrno>

#include "platform/posix/extended_metadata.h"

namespace kelmora::platform::posix {

// Without the Linux calls there is no telling which ACL entries or extended
// attributes an old file carries, so none can be promised to the replacement:
// the save then writes existing outputs in place, which keeps them all.
int CarryAcl(int /*old*/, int /*replacement*/) {
  return ENOTSUP;
}

int CarryExtendedAttributes(int /*old*/, int /*replacement*/) {
  return ENOTSUP;
}

// Capabilities are an extended attribute, which plain POSIX cannot read.
std::string ReadCapabilities(int /*fd*/) {
  return std::string();
}

void RestoreCapabilities(int /*fd*/, const std::string& /*capabilities*/) {}

}  // namespace kelmora::platform::posix
