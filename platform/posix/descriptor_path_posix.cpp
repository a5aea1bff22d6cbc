#include "platform/posix/descriptor_path.h"

namespace kelmora::platform::posix {

// Without /proc there are only the names every system gives this process's
// own descriptors: /dev/fd/N and /dev/stdin, /dev/stdout, /dev/stderr. Where
// these are links (Linux: /dev/fd leads to /proc/self/fd), the folders are
// compared once resolved, so /proc/self/fd/N counts as well.
NamedDescriptor OpenDescriptorName(const std::string& folder, const std::string& name) {
  int number = DescriptorNumber(name);
  const char* home = "/dev/fd/";
  if (name == "stdin" || name == "stdout" || name == "stderr") {
    number = name == "stdin" ? 0 : name == "stdout" ? 1 : 2;
    home = "/dev/";
  }
  if (number < 0) return NamedDescriptor{};
  const std::string resolved = ResolvedFolder(folder);
  if (resolved.empty() || resolved != ResolvedFolder(home)) return NamedDescriptor{};
  return DuplicateOwnDescriptor(number);
}

}  // namespace kelmora::platform::posix
