#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/sparse_copy.h"
#include "test_support.h"

namespace kelmora {
namespace {

using test::Bytes;

// A file of 64 MiB that holds 200 KB, the rest holes, with data at the
// start, in the middle and right at the end: the copy holds the same bytes
// in about the same blocks, as a backup of a sparse output must.
TEST(SparseCopyTest, HolesStayHoles) {
  test::TempDir dir;
  constexpr off_t kSize = off_t{64} << 20;
  const Bytes piece = test::RandomBytes(100'000, 31);
  const std::string from = (dir.Path() / "sparse").string();
  const std::string to = (dir.Path() / "copy").string();
  const int source = open(from.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(source, 0);
  ASSERT_EQ(0, ftruncate(source, kSize));
  for (const off_t at : {off_t{0}, kSize / 2 + 12'345, kSize - 1}) {
    const std::size_t count = at == kSize - 1 ? 1 : piece.size();
    ASSERT_EQ(static_cast<ssize_t>(count), pwrite(source, piece.data(), count, at));
  }
  struct stat sourceInfo {};
  ASSERT_EQ(0, fstat(source, &sourceInfo));
  if (sourceInfo.st_blocks * 512 > kSize / 2) {
    close(source);
    GTEST_SKIP() << "the test folder's file system keeps no holes";
  }
  const int copy = open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(copy, 0);
  std::vector<std::uint8_t> buffer(1 << 16);
  EXPECT_EQ(0, platform::posix::CopyKeepingHoles(source, static_cast<std::uint64_t>(kSize), copy,
                                                 {buffer.data(), buffer.size()}));
  struct stat copyInfo {};
  ASSERT_EQ(0, fstat(copy, &copyInfo));
  EXPECT_EQ(kSize, copyInfo.st_size);
  // Block sizes differ between file systems; a filled copy would hold
  // 64 MiB, this one about what the source holds.
  EXPECT_LE(copyInfo.st_blocks, sourceInfo.st_blocks + 2 * 8 * 1024 / 512);
  close(copy);
  close(source);
  EXPECT_TRUE(test::ReadWholeFile(from) == test::ReadWholeFile(to)) << "contents differ";
}

}  // namespace
}  // namespace kelmora
