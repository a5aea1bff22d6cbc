#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "test_support.h"

namespace kelmora {
namespace {

using platform::FileSave;
using platform::SaveResult;
using platform::SaveStep;
using test::Bytes;

Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ExpectSaved(const SaveResult& result) {
  EXPECT_EQ(SaveStep::None, result.failedStep) << "error code " << result.errorCode;
}

// Content in pieces of uneven size, the last one given with the commit.
void SaveInPieces(const std::filesystem::path& path, const Bytes& content) {
  FileSave save;
  ExpectSaved(save.Begin(test::TextOf(path)));
  std::size_t done = 0;
  for (std::size_t piece = 1; done + piece < content.size(); piece = piece * 3 + 1) {
    ExpectSaved(save.Write(content.data() + done, piece));
    done += piece;
  }
  ExpectSaved(save.Commit(content.data() + done, content.size() - done));
}

TEST(FileSaveTest, PiecesMakeTheWholeFile) {
  test::TempDir dir;
  const Bytes content = test::RandomBytes(3'000'017, 7);
  const std::filesystem::path fresh = dir.Path() / "fresh.zlib";
  const std::filesystem::path replaced = dir.WriteFile("replaced.zlib", Bytes(5'000'000, 0x41));
  // Other names of the file keep seeing it, so it is written in place.
  const std::filesystem::path linked = dir.WriteFile("linked.zlib", Bytes(10, 0x42));
  std::filesystem::create_hard_link(linked, dir.Path() / "other-name.zlib");

  for (const auto& path : {fresh, replaced, linked}) {
    SCOPED_TRACE(path.string());
    SaveInPieces(path, content);
    EXPECT_EQ(content, ReadAll(path));
  }
  EXPECT_EQ(content, ReadAll(dir.Path() / "other-name.zlib"));
  EXPECT_EQ(4, std::distance(std::filesystem::directory_iterator(dir.Path()),
                             std::filesystem::directory_iterator()));
}

TEST(FileSaveTest, DroppedBeforeTheCommitLeavesEverythingAsItWas) {
  test::TempDir dir;
  const Bytes old = test::BytesOf("old output\n");
  const std::filesystem::path existing = dir.WriteFile("existing.zlib", old);
  const std::filesystem::path linked = dir.WriteFile("linked.zlib", old);
  std::filesystem::create_hard_link(linked, dir.Path() / "other-name.zlib");
  const std::filesystem::path fresh = dir.Path() / "fresh.zlib";
  const Bytes piece = test::RandomBytes(100'000, 8);

  for (const auto& path : {existing, linked, fresh}) {
    SCOPED_TRACE(path.string());
    FileSave save;
    ExpectSaved(save.Begin(test::TextOf(path)));
    ExpectSaved(save.Write(piece.data(), piece.size()));
  }
  EXPECT_EQ(old, ReadAll(existing));
  EXPECT_EQ(old, ReadAll(linked));
  EXPECT_EQ(old, ReadAll(dir.Path() / "other-name.zlib"));
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(3, std::distance(std::filesystem::directory_iterator(dir.Path()),
                             std::filesystem::directory_iterator()));
}

// Told to keep what exists, the save takes only a free name: a file there at
// the start fails Begin, one that appears before the commit fails Commit, and
// neither is touched nor is anything left beside them.
TEST(FileSaveTest, KeepingExistingPathsTakesOnlyAFreeName) {
  using platform::ExistingPath;
  test::TempDir dir;
  const Bytes old = test::BytesOf("already there\n");
  const Bytes content = test::RandomBytes(200'003, 9);

  const std::filesystem::path existing = dir.WriteFile("existing", old);
  FileSave refused;
  EXPECT_EQ(SaveStep::Exists, refused.Begin(test::TextOf(existing), ExistingPath::Keep).failedStep);

  const std::filesystem::path raced = dir.Path() / "raced";
  {
    FileSave save;
    ExpectSaved(save.Begin(test::TextOf(raced), ExistingPath::Keep));
    ExpectSaved(save.Write(content.data(), content.size()));
    dir.WriteFile("raced", old);
    EXPECT_EQ(SaveStep::Exists, save.Commit(nullptr, 0).failedStep);
  }
  EXPECT_EQ(old, ReadAll(existing));
  EXPECT_EQ(old, ReadAll(raced));

  const std::filesystem::path fresh = dir.Path() / "fresh";
  FileSave save;
  ExpectSaved(save.Begin(test::TextOf(fresh), ExistingPath::Keep));
  ExpectSaved(save.Write(content.data(), 100));
  ExpectSaved(save.Commit(content.data() + 100, content.size() - 100));
  EXPECT_EQ(content, ReadAll(fresh));
  EXPECT_EQ(3, std::distance(std::filesystem::directory_iterator(dir.Path()),
                             std::filesystem::directory_iterator()));
}

}  // namespace
}  // namespace kelmora
