// The backup an in-place save takes of its output before it overwrites it.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace kelmora
