#include "platform/posix/save_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kelmora::platform::posix {

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;

bool ReadLinkText(const std::string& path, std::string& target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Links are followed here, not by the kernel, so the kernel's guard against
// links planted in shared folders such as /tmp (fs.protected_symlinks) is
// applied here as it would be: no following another user's link in a sticky,
// world-writable folder that this user does not own either.
bool MayFollowLink(const std::string& link, const struct stat& linkInfo) {
  static const bool guarded = [] {
    const int fd = open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char setting = '0';
    const bool read1 = read(fd, &setting, 1) == 1;
    close(fd);
    return read1 && setting != '0';
  }();
  if (!guarded || linkInfo.st_uid == geteuid()) return true;
  const std::string folder = FolderOf(link);
  struct stat folderInfo {};
  if (stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0) return false;
  const bool shared = (folderInfo.st_mode & S_ISVTX) != 0 && (folderInfo.st_mode & S_IWOTH) != 0;
  return !shared || folderInfo.st_uid == linkInfo.st_uid;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

int SyncFolder(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error == EINVAL || error == EROFS ? 0 : error;
}

SaveTarget FindSaveTarget(const std::string& path) {
  SaveTarget target;
  target.path = path;
  for (int links = 0;; ++links) {
    // Told by where the name sits, before anything follows it: the last step
    // to the open file is a link whose text is no path at all.
    const std::string folder = FolderOf(target.path);
    target.descriptor = OpenDescriptorName(folder, target.path.substr(folder.size()));
    if (target.descriptor.named) return target;
    if (lstat(target.path.c_str(), &target.info) != 0) {
      // A name that does not exist yet is created; a folder on the way that
      // does not exist makes the create fail with the system's own error.
      if (errno != ENOENT) target.error = errno;
      return target;
    }
    if (!S_ISLNK(target.info.st_mode)) {
      target.exists = true;
      return target;
    }
    if (!MayFollowLink(target.path, target.info)) {
      target.error = EACCES;
      return target;
    }
    std::string next;
    if (links == kMaxLinks || !ReadLinkText(target.path, next)) {
      target.error = links == kMaxLinks ? ELOOP : errno;
      return target;
    }
    // A relative link is relative to the folder that holds it.
    target.path = next.empty() || next.front() == '/' ? next : folder + next;
  }
}

}  // namespace kelmora::platform::posix
