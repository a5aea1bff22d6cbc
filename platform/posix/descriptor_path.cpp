#include "platform/posix/descriptor_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kelmora::platform::posix {

int DescriptorNumber(const std::string& name) {
  if (name.empty() || (name.size() > 1 && name.front() == '0')) return -1;
  int number = -1;
  const char* end = name.data() + name.size();
  const auto [stop, error] = std::from_chars(name.data(), end, number);
  return error == std::errc() && stop == end && number >= 0 ? number : -1;
}

std::string ResolvedFolder(const std::string& folder) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(
      realpath(folder.empty() ? "." : folder.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

NamedDescriptor DuplicateOwnDescriptor(int number) {
  NamedDescriptor found;
  found.named = true;
  const int flags = fcntl(number, F_GETFL);
  if (flags < 0) {
    found.error = errno;
    return found;
  }
  // Every write would fail so; said now, before the save has begun.
  if ((flags & O_ACCMODE) == O_RDONLY) {
    found.error = EBADF;
    return found;
  }
  found.fd = fcntl(number, F_DUPFD_CLOEXEC, 0);
  if (found.fd < 0) found.error = errno;
  return found;
}

}  // namespace kelmora::platform::posix
