#include "platform/posix/file_metadata.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/extended_metadata.h"

namespace kelmora::platform::posix {

namespace {

// Errors that say "not by this user on this file system", as opposed to a
// failing disk: the save then writes in place instead. (Linux gives
// EOPNOTSUPP the number of ENOTSUP.)
bool MeansNotPossible(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP || error == ENOSPC ||
         error == E2BIG || error == ERANGE;
}

Carried From(int error) {
  Carried carried;
  if (error == 0) return carried;
  carried.possible = !MeansNotPossible(error);
  carried.error = error;
  return carried;
}

}  // namespace

Carried CarryOwner(const struct stat& old, int replacement) {
  struct stat info {};
  if (fstat(replacement, &info) != 0) return From(errno);
  if (info.st_uid == old.st_uid && info.st_gid == old.st_gid) return Carried{};
  return From(fchown(replacement, old.st_uid, old.st_gid) == 0 ? 0 : errno);
}

Carried CarryAttributes(int old, const struct stat& oldInfo, int replacement) {
  // The ACL first: setting it sets the group bits from its mask, and the mode
  // that follows sets that mask back to the old group bits, which were the
  // old mask.
  if (const int error = CarryAcl(old, replacement); error != 0) return From(error);
  if (fchmod(replacement, oldInfo.st_mode & 07777) != 0) return From(errno);
  return From(CarryExtendedAttributes(old, replacement));
}

void RestoreModeBits(int output, const struct stat& old) {
  // Writing drops set-user-ID and set-group-ID bits for a writer without the
  // right to keep them; put back what the owner may put back.
  struct stat now {};
  if (fstat(output, &now) == 0 && (now.st_mode & 07777) != (old.st_mode & 07777)) {
    static_cast<void>(fchmod(output, old.st_mode & 07777));
  }
}

}  // namespace kelmora::platform::posix
