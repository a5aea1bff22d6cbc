#pragma once

// The kernel's guard against writing into a regular file or FIFO that another
// user planted in a shared folder such as /tmp (fs.protected_regular,
// fs.protected_fifos). The kernel applies it only to an open with O_CREAT of
// an existing node, as the shell's `>` makes; the save opens an existing
// output without O_CREAT or replaces it by a rename, so it applies the guard
// itself, exactly as the kernel would.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace kelmora::platform::posix {

// EACCES where the system would refuse the shell's `>` for the existing node
// at path (in a sticky folder, a regular file or FIFO that belongs neither to
// this user nor to the folder's owner, under the setting for its type), else
// 0; the errno of a folder that cannot be looked at where that decides it.
// path is the node's own path with links followed (FindSaveTarget), node its
// lstat. The settings are read once per process.
int StickyFolderRefuses(const std::string& path, const struct stat& node);

// fs.protected_regular and fs.protected_fifos as the system has them: 0 off,
// 1 world-writable sticky folders, 2 group-writable ones as well. 0 where
// the system has no such setting. One implementation per system.
struct StickyFolderSettings {
  int regular = 0;
  int fifos = 0;
};
StickyFolderSettings ReadStickyFolderSettings();

// The kernel's rule (may_create_in_sticky) for a node of another user than
// user in folder: EACCES or 0.
int StickyFolderRule(const StickyFolderSettings& settings, uid_t user, const struct stat& folder,
                     const struct stat& node);

}  // namespace kelmora::platform::posix
