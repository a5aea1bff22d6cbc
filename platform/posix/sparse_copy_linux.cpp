#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/sparse_copy.h"

namespace kelmora::platform::posix {

namespace {

// The bytes from..from+count of from, to the same place in to.
int CopyRange(int from, std::uint64_t start, std::uint64_t count, int to, CopyBuffer buffer) {
  for (std::uint64_t done = 0; done < count;) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - done, buffer.size));
    const ssize_t got = pread(from, buffer.bytes, wanted, static_cast<off_t>(start + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;  // shorter than the caller knows it to be
    if (lseek(to, static_cast<off_t>(start + done), SEEK_SET) < 0) return errno;
    if (const int error = WriteAll(to, buffer.bytes, static_cast<std::size_t>(got)); error != 0) {
      return error;
    }
    done += static_cast<std::uint64_t>(got);
  }
  return 0;
}

}  // namespace

int CopyKeepingHoles(int from, std::uint64_t size, int to, CopyBuffer buffer) {
  for (std::uint64_t at = 0; at < size;) {
    const off_t data = lseek(from, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole up to the end
    if (data < 0) {
      // A file system that cannot tell holes (EINVAL): every byte then.
      if (errno != EINVAL && errno != EOPNOTSUPP) return errno;
      return CopyRange(from, at, size - at, to, buffer);
    }
    const off_t hole = lseek(from, data, SEEK_HOLE);
    if (hole < 0) return errno;
    const auto start = std::min(static_cast<std::uint64_t>(data), size);
    const auto end = std::min(static_cast<std::uint64_t>(hole), size);
    if (const int error = CopyRange(from, start, end - start, to, buffer); error != 0) {
      return error;
    }
    at = end > at ? end : size;
  }
  // A file cut meanwhile ends in no hole: the copy would lack its bytes.
  struct stat info {};
  if (fstat(from, &info) != 0) return errno;
  if (static_cast<std::uint64_t>(info.st_size) < size) return EIO;
  // The hole at the end, if any, is the file's length without blocks.
  return ftruncate(to, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

}  // namespace kelmora::platform::posix
