/*
 * Builds a security descriptor around the SID in this process's token. The descriptor points at
 * the ACL and attributes_ at the descriptor, so the object holds them all and must outlast each
 * use of its attributes.
 */
#include "platform/win32/owner_only_access.h"

namespace kelmora::platform::win32 {

namespace {

// The token's user as TOKEN_USER, in bytes; empty with GetLastError() set.
std::vector<std::uint8_t> UserOfThisProcess() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // Fails by design, having no buffer, but leaves the length needed in size.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> user(size);
  const bool read = size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  // Kept because CloseHandle may overwrite it.
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!read) {
    SetLastError(error);
    return {};
  }
  return user;
}

}  // namespace

// error_ is declared last, so the members that Build fills are already constructed when it runs.
OwnerOnlyAccess::OwnerOnlyAccess() : error_(Build()) {
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

DWORD OwnerOnlyAccess::Build() {
  user_ = UserOfThisProcess();
  if (user_.empty()) return GetLastError();
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid;
  // The entry's last DWORD is already the start of the SID: one of 28 bytes takes 12 - 4 + 28 =
  // 36.
  const DWORD aceSize = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  acl_.resize(sizeof(ACL) + aceSize);
  auto* acl = reinterpret_cast<ACL*>(acl_.data());
  if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
      !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

}  // namespace kelmora::platform::win32
