#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace kelmora::platform::win32 {

// Security attributes for a new file that only the user who makes it may
// open: a DACL of one entry, full access for this process's user, protected
// from what the folder passes on. A backup of an output holds what others
// may not be allowed to read, in a folder whose inherited ACL may let them.
class OwnerOnlyAccess {
 public:
  OwnerOnlyAccess();
  OwnerOnlyAccess(const OwnerOnlyAccess&) = delete;
  OwnerOnlyAccess& operator=(const OwnerOnlyAccess&) = delete;

  // For CreateFileW; null where the system could not tell the user or build
  // the descriptor (Error() tells why): the file must not be made then.
  SECURITY_ATTRIBUTES* Attributes() { return error_ == ERROR_SUCCESS ? &attributes_ : nullptr; }
  DWORD Error() const { return error_; }

 private:
  DWORD Build();

  std::vector<std::uint8_t> user_;  // TOKEN_USER and the SID it points into
  std::vector<std::uint8_t> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace kelmora::platform::win32
