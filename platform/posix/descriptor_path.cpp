#include "platform/posix/descriptor_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/posix/save_target.h"

namespace kelmora::platform::posix {

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;

}  // namespace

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

NamedDescriptor OpenNamedDescriptor(const std::string& path) {
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    // Told by where the name sits, before anything follows it: the last step
    // to the open file is a link whose text is no path at all.
    const std::string folder = FolderOf(current);
    NamedDescriptor found = OpenDescriptorName(folder, current.substr(folder.size()));
    if (found.named) return found;
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return found;
    std::string next;
    if (!MayFollowLink(current, info) || !ReadLinkText(current, next)) return found;
    // A relative link is relative to the folder that holds it.
    current = next.empty() || next.front() == '/' ? next : folder + next;
  }
  return NamedDescriptor{};
}

}  // namespace kelmora::platform::posix
