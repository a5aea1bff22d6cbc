// The backup an in-place save takes of its output before it overwrites it.

#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_save_system.h"
#include "unit/test_support.h"

namespace kelmora {
namespace {

using platform::BackupPlace;
using platform::NodeKind;
using platform::OutputFacts;
using platform::SaveStep;
using platform::SaveSystem;
using test::Bytes;

// The save holds the output alone: the backup can only be read through its
// handle. A save dropped after the restore leaves the output old, at its old
// size, and the backup in place, since nothing told it the output is whole.
TEST(InPlaceBackupTest, KeepsTheOldContentThroughOverwriteAndRestore) {
  test::TempDir dir;
  const Bytes old = test::RandomBytes(100'003, 21);
  const Bytes fresh = test::RandomBytes(150'001, 22);
  const std::filesystem::path output = dir.WriteFile("out.zlib", old);
  std::filesystem::create_hard_link(output, dir.Path() / "second.zlib");
  std::filesystem::path backup;
  {
    SaveSystem system;
    OutputFacts facts;
    ASSERT_EQ(SaveStep::None, system.FindOutput(test::TextOf(output), facts).failedStep);
    ASSERT_EQ(NodeKind::Regular, facts.kind);
    EXPECT_EQ(2u, facts.links);
    EXPECT_EQ(0, system.WriteSpool(fresh.data(), 1'000));
    std::uint64_t oldSize = 0;
    ASSERT_EQ(0, system.CreateBackup(BackupPlace::BesideOutput));
    ASSERT_EQ(0, system.CopyOutputToBackup(oldSize));
    ASSERT_EQ(0, system.SealBackup());
    EXPECT_EQ(old.size(), oldSize);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      if (entry.path().filename().wstring().starts_with(L".out.zlib.kelmora-backup-")) {
        backup = entry.path();
      }
    }
    ASSERT_FALSE(backup.empty()) << "no backup beside the output";
    EXPECT_EQ(old, test::ReadWholeFile(backup));
    EXPECT_EQ(0, system.ReserveOutput(fresh.size()));
    EXPECT_EQ(0, system.SeekOutput(0));
    EXPECT_EQ(0, system.CopySpoolToOutput());
    EXPECT_EQ(0, system.WriteOutput(fresh.data() + 1'000, fresh.size() - 1'000));
    EXPECT_EQ(0, system.TruncateOutput(fresh.size()));
    EXPECT_EQ(0, system.SeekOutput(0));
    EXPECT_EQ(0, system.CopyBackupToOutput());
    EXPECT_EQ(0, system.TruncateOutput(oldSize));
    EXPECT_EQ(0, system.FlushOutput());
  }
  EXPECT_EQ(old, test::ReadWholeFile(dir.Path() / "second.zlib"));
  EXPECT_EQ(old, test::ReadWholeFile(backup));
  EXPECT_EQ(3, std::distance(std::filesystem::directory_iterator(dir.Path()),
                             std::filesystem::directory_iterator()));
}

// The trustees that the file's DACL lets in, as SDDL names them ("SY",
// "S-1-5-21-..."), and whether it is protected from the folder's; nullopt
// where the system keeps no DACL for it.
struct Dacl {
  std::vector<std::wstring> trustees;
  bool isProtected = false;
};
std::optional<Dacl> ReadDacl(const std::filesystem::path& file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  LPWSTR text = nullptr;
  const bool read = dacl != nullptr &&
                    GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                    ConvertSecurityDescriptorToStringSecurityDescriptorW(
                        descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
  const std::wstring sddl = read ? text : L"";
  if (text != nullptr) LocalFree(text);
  LocalFree(descriptor);
  if (!read) return std::nullopt;
  Dacl result;
  result.isProtected = (control & SE_DACL_PROTECTED) != 0;
  // Each entry is "(type;flags;rights;object;inherited object;trustee)".
  for (std::size_t end = sddl.find(L')'); end != std::wstring::npos;
       end = sddl.find(L')', end + 1)) {
    const std::size_t start = sddl.rfind(L';', end) + 1;
    result.trustees.push_back(sddl.substr(start, end - start));
  }
  return result;
}

std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  std::vector<std::uint8_t> user(256);
  DWORD size = 0;
  LPWSTR text = nullptr;
  const bool read =
      GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size) &&
      ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text);
  CloseHandle(token);
  const std::wstring sid = read ? text : L"";
  if (text != nullptr) LocalFree(text);
  return sid;
}

// The backup holds what the output's ACL may keep from others; the folder's
// inherited ACL, which any other new file there takes, might not. Windows
// shows a DACL of one entry, protected; wine shows the file's mode, where
// the system's account always has one too.
TEST(InPlaceBackupTest, OnlyTheUserWhoMadeItMayOpenTheBackup) {
  test::TempDir dir;
  const std::filesystem::path output = dir.WriteFile("out.zlib", test::RandomBytes(1'000, 23));
  SaveSystem system;
  OutputFacts facts;
  ASSERT_EQ(SaveStep::None, system.FindOutput(test::TextOf(output), facts).failedStep);
  std::uint64_t oldSize = 0;
  ASSERT_EQ(0, system.CreateBackup(BackupPlace::BesideOutput));
  ASSERT_EQ(0, system.CopyOutputToBackup(oldSize));
  ASSERT_EQ(0, system.SealBackup());
  const Text backupPath = system.BackupPath();
  const std::optional<Dacl> backup = ReadDacl(std::wstring(backupPath.begin(), backupPath.end()));
  const std::optional<Dacl> other = ReadDacl(output);
  EXPECT_EQ(0, system.RemoveBackup()) << "the user must still be able to remove it";
  if (!backup) GTEST_SKIP() << "the system keeps no DACL for files";
  const std::wstring user = UserSid();
  ASSERT_FALSE(user.empty());
  EXPECT_NE(std::find(backup->trustees.begin(), backup->trustees.end(), user),
            backup->trustees.end());
  for (const std::wstring& trustee : backup->trustees) {
    EXPECT_TRUE(trustee == user || (trustee == L"SY" && !backup->isProtected))
        << std::string(trustee.begin(), trustee.end()) << " may open the backup";
  }
  // A file made there as any other lets in more; else this shows nothing.
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(std::any_of(
      other->trustees.begin(), other->trustees.end(),
      [&](const std::wstring& trustee) { return trustee != user && trustee != L"SY"; }));
}

}  // namespace
}  // namespace kelmora
