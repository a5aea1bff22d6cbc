#include "platform/posix/descriptor_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelmora::platform::posix {

int WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : ENOSPC;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int CopyFromStart(int from, std::uint64_t size, int to, CopyBuffer buffer) {
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buffer.size));
    const ssize_t got = pread(from, buffer.bytes, wanted, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;  // shorter than the caller knows it to be
    if (const int error = WriteAll(to, buffer.bytes, static_cast<std::size_t>(got)); error != 0) {
      return error;
    }
    done += static_cast<std::uint64_t>(got);
  }
  return 0;
}

}  // namespace kelmora::platform::posix
