#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/posix/descriptor_io.h"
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
  const int error = posix::WriteAll(STDOUT_FILENO, bytes, count);
  return error == 0 ? 0 : IoErrorCode(error);
}

bool PathIsStandardOutput(const Text& path) {
  struct stat output {};
  struct stat named {};
  if (path.empty() || !DescriptorIsOpen(STDOUT_FILENO, output)) return false;
  // stat follows a descriptor's name to the open file itself, a pipe too.
  return stat(posix::EncodeLocaleBytes(path).c_str(), &named) == 0 &&
         named.st_dev == output.st_dev && named.st_ino == output.st_ino;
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

namespace {

void WriteStandardErrorBytes(std::string_view bytes) {
  // Nothing is left to report a failure to.
  static_cast<void>(posix::WriteAll(STDERR_FILENO, bytes.data(), bytes.size()));
}

}  // namespace

void WriteStandardErrorAscii(std::string_view ascii) {
  WriteStandardErrorBytes(ascii);
}

void WriteStandardErrorLine(TextView line) {
  WriteStandardErrorBytes(ToConsoleBytes(line) + "\r\n");
}

bool StandardErrorIsConsole() {
  return isatty(STDERR_FILENO) == 1;
}

void WriteStandardErrorText(TextView text) {
  WriteStandardErrorBytes(ToConsoleBytes(text));
}

bool ConsoleBelongsToThisProcessAlone() {
  return false;
}

void WriteStandardErrorReport(TextView report) {
  WriteStandardErrorBytes(posix::EncodeLocaleBytes(report) + "\r\n");
}

}  // namespace kelmora::platform
