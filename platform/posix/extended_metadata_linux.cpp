#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/extended_metadata.h"

namespace kelmora::platform::posix {

namespace {

constexpr char kCapabilityAttribute[] = "security.capability";

// The ACL itself; libacl keeps its form on the disk out of sight.
bool IsAclAttribute(std::string_view name) {
  return name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

int ListAttributes(int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    names.resize(static_cast<std::size_t>(size));
    if (size == 0) return 0;
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // ERANGE: the list grew meanwhile
  }
}

}  // namespace

int CarryAcl(int old, int replacement) {
  acl_t acl = acl_get_fd(old);
  if (acl == nullptr) return errno == ENOTSUP ? 0 : errno;
  int error = 0;
  if (acl_set_fd(replacement, acl) != 0) {
    error = errno;
    // A file system without ACLs still takes a plain one: the mode bits say it all.
    if (error == ENOTSUP && acl_equiv_mode(acl, nullptr) == 0) error = 0;
  }
  acl_free(acl);
  return error;
}

int CarryExtendedAttributes(int old, int replacement) {
  std::vector<char> names;
  if (const int error = ListAttributes(old, names); error != 0) return error;
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    if (IsAclAttribute(name)) continue;
    const ssize_t size = fgetxattr(old, name, nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(old, name, value.data(), value.size());
    if (got < 0) return errno;
    if (fsetxattr(replacement, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
      return errno;
    }
  }
  return 0;
}

std::string ReadCapabilities(int fd) {
  std::string value(64, '\0');
  for (;;) {
    const ssize_t got = fgetxattr(fd, kCapabilityAttribute, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::string();
    value.resize(value.size() * 2);
  }
}

void RestoreCapabilities(int fd, const std::string& capabilities) {
  if (capabilities.empty()) return;
  static_cast<void>(
      fsetxattr(fd, kCapabilityAttribute, capabilities.data(), capabilities.size(), 0));
}

}  // namespace kelmora::platform::posix
