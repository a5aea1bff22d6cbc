#include "platform/posix/space_reservation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelmora::platform::posix {

int ReserveSpace(int output, std::uint64_t size) {
  if (size == 0) return 0;
  struct stat old {};
  if (fstat(output, &old) != 0) return errno;
  int error = 0;
  do {
    error = posix_fallocate(output, 0, static_cast<off_t>(size));
  } while (error == EINTR);
  if (error != 0) {
    // A reservation that got part of the way may have grown the file.
    struct stat now {};
    if (fstat(output, &now) == 0 && now.st_size != old.st_size) {
      static_cast<void>(ftruncate(output, old.st_size));
    }
  }
  return error;
}

}  // namespace kelmora::platform::posix
