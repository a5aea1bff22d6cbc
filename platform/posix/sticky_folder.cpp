#include "platform/posix/sticky_folder.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/save_target.h"

namespace kelmora::platform::posix {

namespace {

// Devices, sockets and folders are never guarded.
int SettingFor(const StickyFolderSettings& settings, mode_t mode) {
  if (S_ISREG(mode)) return settings.regular;
  if (S_ISFIFO(mode)) return settings.fifos;
  return 0;
}

}  // namespace

int StickyFolderRule(const StickyFolderSettings& settings, uid_t user, const struct stat& folder,
                     const struct stat& node) {
  const int setting = SettingFor(settings, node.st_mode);
  if (setting == 0 || (folder.st_mode & S_ISVTX) == 0) return 0;
  if (node.st_uid == user || node.st_uid == folder.st_uid) return 0;
  // Capabilities do not matter: root is refused as any other user.
  const bool shared =
      (folder.st_mode & S_IWOTH) != 0 || (setting >= 2 && (folder.st_mode & S_IWGRP) != 0);
  return shared ? EACCES : 0;
}

int StickyFolderRefuses(const std::string& path, const struct stat& node) {
  static const StickyFolderSettings settings = ReadStickyFolderSettings();
  // The kernel compares with the file-system user, which follows the
  // effective one unless a program moves it apart (setfsuid), as this one
  // does not.
  const uid_t user = geteuid();
  // Only another user's guarded node needs its folder looked at.
  if (SettingFor(settings, node.st_mode) == 0 || node.st_uid == user) return 0;
  const std::string folder = FolderOf(path);
  struct stat folderInfo {};
  if (stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0) return errno;
  return StickyFolderRule(settings, user, folderInfo, node);
}

}  // namespace kelmora::platform::posix
