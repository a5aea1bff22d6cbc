#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/locale_text.h"

namespace kelmora::platform {

namespace {

// The console's I/O error codes: errno values that mean the same as a code of
// the tool's I/O error table take that code; others are shown as themselves.
int IoErrorCode(int error) {
  switch (error) {
    case ENOENT:
      return 2;
    case EMFILE:
      return 4;
    case EACCES:
    case EPERM:
      return 5;
    case ENOSPC:
      return 101;
    default:
      return error;
  }
}

constexpr int kOutputNotOpen = 105;
constexpr int kInputNotOpen = 104;

bool DescriptorIsOpen(int fd, struct stat& info) {
  return fstat(fd, &info) == 0;
}

}  // namespace

std::string ToConsoleBytes(TextView text) {
  return posix::EncodeLocaleBytes(text);
}

StandardOutput OpenStandardOutput() {
  StandardOutput out;
  struct stat info {};
  if (!DescriptorIsOpen(STDOUT_FILENO, info)) {
    out.errorCode = kOutputNotOpen;
    return out;
  }
  out.usable = true;
  out.isCharacterDevice = S_ISCHR(info.st_mode);
  return out;
}

int WriteStandardOutput(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return IoErrorCode(errno);
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

int OpenStandardInput() {
  struct stat info {};
  return DescriptorIsOpen(STDIN_FILENO, info) ? 0 : kInputNotOpen;
}

StandardInputRead ReadStandardInput(char* buffer, std::size_t capacity) {
  StandardInputRead result;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, capacity);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.errorCode = IoErrorCode(errno);
    } else if (got == 0) {
      result.endOfInput = true;
    } else {
      result.count = static_cast<std::size_t>(got);
    }
    return result;
  }
}

void WriteStandardErrorReport(TextView report) {
  std::string bytes = posix::EncodeLocaleBytes(report);
  bytes += "\r\n";
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, p, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    p += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace kelmora::platform
