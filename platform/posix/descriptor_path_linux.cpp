#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "platform/posix/descriptor_path.h"

namespace kelmora::platform::posix {

namespace {

std::size_t LeadingDigits(std::string_view text) {
  std::size_t count = 0;
  while (count < text.size() && text[count] >= '0' && text[count] <= '9') ++count;
  return count;
}

// The process whose descriptors folder holds, as /proc spells its number:
// /proc/PID/fd, or /proc/PID/task/TID/fd where /proc/thread-self leads. Empty
// for any other folder, also for one of that name outside the proc file
// system, which holds nothing but plain files.
std::string ProcessOfFolder(const std::string& folder) {
  constexpr std::string_view kProc = "/proc/";
  std::string_view rest(folder);
  if (!rest.starts_with(kProc)) return std::string();
  rest.remove_prefix(kProc.size());
  const std::size_t pidLength = LeadingDigits(rest);
  if (pidLength == 0) return std::string();
  std::string pid(rest.substr(0, pidLength));
  rest.remove_prefix(pidLength);
  constexpr std::string_view kTask = "/task/";
  if (rest.starts_with(kTask)) {
    rest.remove_prefix(kTask.size());
    const std::size_t tidLength = LeadingDigits(rest);
    if (tidLength == 0) return std::string();
    rest.remove_prefix(tidLength);
  }
  if (rest != "/fd") return std::string();
  struct statfs where {};
  if (statfs(folder.c_str(), &where) != 0 || where.f_type != PROC_SUPER_MAGIC) return std::string();
  return pid;
}

// This process's number as /proc tells it, which is the number in the
// folders it resolves; getpid() differs where /proc belongs to another PID
// namespace.
std::string OwnProcess() {
  char buffer[32];
  const ssize_t length = readlink("/proc/self", buffer, sizeof buffer);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
    return std::string(buffer, static_cast<std::size_t>(length));
  }
  return std::to_string(getpid());
}

// The flags another process's descriptor was opened with: the "flags:" line
// of its fdinfo, in octal. 0 or the errno (ENOENT: not open, or the process
// has ended).
int ReadOpenFlags(const std::string& infoPath, int& flags) {
  const int fd = open(infoPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  // "pos:" and "flags:" are its first lines; what follows depends on the file.
  char buffer[256];
  const ssize_t length = read(fd, buffer, sizeof buffer);
  const int error = length < 0 ? errno : 0;
  close(fd);
  if (length < 0) return error;
  const std::string_view text(buffer, static_cast<std::size_t>(length));
  constexpr std::string_view kFlags = "\nflags:";
  std::size_t at = text.find(kFlags);
  if (at == std::string_view::npos) return EINVAL;
  at += kFlags.size();
  while (at < text.size() && (text[at] == '\t' || text[at] == ' ')) ++at;
  const auto [stop, parsed] =
      std::from_chars(text.data() + at, text.data() + text.size(), flags, 8);
  return parsed == std::errc() && stop != text.data() + at ? 0 : EINVAL;
}

// Another process's descriptor is out of reach itself; the kernel opens the
// file its link stands for anew, whatever name that file has now (none, for
// a deleted one), with a position of its own.
NamedDescriptor ReopenOthersDescriptor(const std::string& folder, const std::string& name) {
  NamedDescriptor found;
  found.named = true;
  int theirs = 0;
  // Beside /proc/PID/fd lies /proc/PID/fdinfo.
  if (const int error = ReadOpenFlags(folder + "info/" + name, theirs); error != 0) {
    found.error = error;
    return found;
  }
  const bool append = (theirs & O_APPEND) != 0;
  const int fd = open((folder + "/" + name).c_str(),
                      O_WRONLY | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0));
  if (fd < 0) {
    found.error = errno;
    return found;
  }
  // What the save writes is the whole new content, so a regular file is to
  // be cut, as the shell's `> /proc/PID/fd/N` cuts it; otherwise the new
  // bytes would only overwrite the start of the old ones. Never a file the
  // other process appends to: that is a log, and the new bytes go after what
  // it holds, as that process's own writes do. Never a device, FIFO or
  // socket, which have nothing to cut.
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    found.error = errno;
    close(fd);
    return found;
  }
  found.cutFirst = !append && S_ISREG(info.st_mode);
  found.fd = fd;
  return found;
}

}  // namespace

NamedDescriptor OpenDescriptorName(const std::string& folder, const std::string& name) {
  const int number = DescriptorNumber(name);
  if (number < 0) return NamedDescriptor{};
  // The folder alone is resolved: /dev/fd, /proc/self/fd, /proc/thread-self/fd
  // and /proc/PID/fd all come to /proc/PID/fd or /proc/PID/task/TID/fd.
  const std::string resolved = ResolvedFolder(folder);
  const std::string process = ProcessOfFolder(resolved);
  if (process.empty()) return NamedDescriptor{};
  if (process == OwnProcess()) return DuplicateOwnDescriptor(number);
  return ReopenOthersDescriptor(resolved, name);
}

}  // namespace kelmora::platform::posix
