#include "platform/posix/descriptor_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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

int CopyFromStart(int from, std::uint64_t size, int to) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, kPiece)));
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - done, piece.size()));
    const ssize_t got = pread(from, piece.data(), wanted, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;  // shorter than the caller knows it to be
    if (const int error = WriteAll(to, piece.data(), static_cast<std::size_t>(got)); error != 0) {
      return error;
    }
    done += static_cast<std::uint64_t>(got);
  }
  return 0;
}

}  // namespace kelmora::platform::posix
