#include <unistd.h>

#include <cerrno>

#include "platform/posix/sparse_copy.h"

namespace kelmora::platform::posix {

// Plain POSIX cannot find holes: every byte is copied.
int CopyKeepingHoles(int from, std::uint64_t size, int to, CopyBuffer buffer) {
  if (lseek(to, 0, SEEK_SET) < 0) return errno;
  if (const int error = CopyFromStart(from, size, to, buffer); error != 0) return error;
  // The length set as where holes are kept, so that both end alike.
  return ftruncate(to, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

}  // namespace kelmora::platform::posix
