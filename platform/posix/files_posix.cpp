#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/posix/locale_text.h"

namespace kelmora::platform {

namespace {

std::string NativePath(const Text& path) {
  return posix::EncodeLocaleBytes(path);
}

// Largest single read or write: Linux moves at most about 2 GiB per call.
constexpr std::size_t kMaxTransfer = 1 << 30;

// Reads up to count bytes by calls of readPiece(done, piece), each for at most
// kMaxTransfer bytes, until they are all there, the end comes or a call
// fails; an interrupted call is made again. Returns how many arrived.
template <typename ReadCall>
std::size_t ReadPieces(std::size_t count, const ReadCall& readPiece) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = readPiece(done, std::min(count - done, kMaxTransfer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace

OpenedFile OpenFileForReading(const Text& path, FifoOpen fifo) {
  OpenedFile result;
  const std::string native = NativePath(path);
  // A FIFO's open waits until a writer opens it too; without blocking it
  // returns at once, and a read before the writer came finds the end.
  const int blocking = fifo == FifoOpen::WaitForWriter ? 0 : O_NONBLOCK;
  int fd = -1;
  do {
    fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | blocking);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    result.errorCode = errno;
    return result;
  }
  // Reads of what was opened wait for their data as before.
  if (blocking != 0) static_cast<void>(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK));
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    result.errorCode = EISDIR;
    return result;
  }
  result.opened = true;
  result.handle = fd;
  return result;
}

std::int64_t MeasureFileSize(FileHandle file) {
  const int fd = static_cast<int>(file);
  const off_t here = lseek(fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0 || lseek(fd, here, SEEK_SET) < 0) return -1;
  return static_cast<std::int64_t>(end);
}

std::size_t ReadFromFile(FileHandle file, std::uint8_t* buffer, std::size_t count) {
  return ReadPieces(count,
                    [fd = static_cast<int>(file), buffer](std::size_t done, std::size_t piece) {
                      return read(fd, buffer + done, piece);
                    });
}

std::size_t ReadFromFileAt(FileHandle file, std::int64_t offset, std::uint8_t* buffer,
                           std::size_t count) {
  return ReadPieces(
      count, [fd = static_cast<int>(file), offset, buffer](std::size_t done, std::size_t piece) {
        return pread(fd, buffer + done, piece,
                     static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      });
}

void CloseFile(FileHandle file) {
  close(static_cast<int>(file));
}

}  // namespace kelmora::platform
