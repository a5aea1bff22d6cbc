// The backup an in-place save takes of its output before it overwrites it.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/file_save_system.h"
#include "unit/test_support.h"

namespace kelmora {
namespace {

using platform::SaveResult;
using platform::SaveRoute;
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
    SaveRoute route = SaveRoute::Replace;
    ASSERT_EQ(SaveStep::None, system.BeginAt(test::TextOf(output), route).failedStep);
    ASSERT_EQ(SaveRoute::InPlace, route);
    EXPECT_EQ(0, system.WriteSpool(fresh.data(), 1'000));
    ASSERT_EQ(platform::SaveStep::None, system.BackUpOutput().failedStep);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      if (entry.path().filename().wstring().starts_with(L".out.zlib.kelmora-backup-")) {
        backup = entry.path();
      }
    }
    ASSERT_FALSE(backup.empty()) << "no backup beside the output";
    EXPECT_EQ(old, test::ReadWholeFile(backup));
    EXPECT_EQ(0, system.OverwriteOutput(fresh.data() + 1'000, fresh.size() - 1'000));
    EXPECT_EQ(0, system.RestoreOutputFromBackup());
  }
  EXPECT_EQ(old, test::ReadWholeFile(dir.Path() / "second.zlib"));
  EXPECT_EQ(old, test::ReadWholeFile(backup));
  EXPECT_EQ(3, std::distance(std::filesystem::directory_iterator(dir.Path()),
                             std::filesystem::directory_iterator()));
}

}  // namespace
}  // namespace kelmora
