#include "platform/posix/in_place_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/descriptor_io.h"

namespace kelmora::platform::posix {

namespace {

int Reserve(int output, const struct stat& old, off_t size) {
  if (size == 0) return 0;
  int error = 0;
  do {
    error = posix_fallocate(output, 0, size);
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

}  // namespace

int WriteInPlace(int output, const struct stat& old, int spool, std::uint64_t spoolSize,
                 const std::uint8_t* last, std::size_t lastSize, CopyBuffer buffer) {
  const auto size = static_cast<off_t>(spoolSize + lastSize);
  if (const int error = Reserve(output, old, size); error != 0) return error;
  // Written over the old bytes from the start and cut to size afterwards:
  // truncating first would give back the blocks just reserved.
  if (lseek(output, 0, SEEK_SET) < 0) return errno;
  if (spool >= 0) {
    if (const int error = CopyFromStart(spool, spoolSize, output, buffer); error != 0) return error;
  }
  if (const int error = WriteAll(output, last, lastSize); error != 0) return error;
  if (old.st_size > size && ftruncate(output, size) != 0) return errno;
  return fsync(output) == 0 ? 0 : errno;
}

}  // namespace kelmora::platform::posix
