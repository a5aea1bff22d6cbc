#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/sticky_folder.h"
#include "test_support.h"

namespace kelmora {
namespace {

using platform::posix::StickyFolderRefuses;
using platform::posix::StickyFolderRule;
using platform::posix::StickyFolderSettings;

constexpr uid_t kRoot = 0;
constexpr uid_t kDaemon = 1;
constexpr uid_t kNobody = 65534;

struct stat Info(mode_t mode, uid_t owner) {
  struct stat info {};
  info.st_mode = mode;
  info.st_uid = owner;
  return info;
}

struct RuleCase {
  const char* label = "";
  StickyFolderSettings settings;
  uid_t user = 0;
  mode_t folderMode = 0;
  uid_t folderOwner = 0;
  mode_t nodeType = 0;
  uid_t nodeOwner = 0;
  int expected = 0;
};

// Each answer as the kernel's documentation of fs.protected_regular and
// fs.protected_fifos gives it.
TEST(StickyFolderTest, RuleAsTheKernelDocumentsIt) {
  const RuleCase cases[] = {
      {"another user's file in /tmp", {1, 0}, kRoot, 01777, kRoot, S_IFREG, kDaemon, EACCES},
      {"another user's FIFO in /tmp", {0, 1}, kRoot, 01777, kRoot, S_IFIFO, kDaemon, EACCES},
      {"an unprivileged caller too", {1, 0}, kNobody, 01777, kRoot, S_IFREG, kDaemon, EACCES},
      {"the file setting does not guard FIFOs", {2, 0}, kRoot, 01777, kRoot, S_IFIFO, kDaemon, 0},
      {"the FIFO setting does not guard files", {0, 2}, kRoot, 01777, kRoot, S_IFREG, kDaemon, 0},
      {"devices are never guarded", {2, 2}, kRoot, 01777, kRoot, S_IFCHR, kDaemon, 0},
      {"sockets are never guarded", {2, 2}, kRoot, 01777, kRoot, S_IFSOCK, kDaemon, 0},
      {"the caller's own file", {2, 2}, kDaemon, 01777, kRoot, S_IFREG, kDaemon, 0},
      {"the folder owner's file", {2, 2}, kRoot, 01777, kNobody, S_IFREG, kNobody, 0},
      {"a folder that is not sticky", {2, 2}, kRoot, 0777, kRoot, S_IFREG, kDaemon, 0},
      {"world-writable only", {1, 1}, kRoot, 01757, kRoot, S_IFIFO, kDaemon, EACCES},
      {"group-writable under 1", {1, 1}, kRoot, 01770, kRoot, S_IFREG, kDaemon, 0},
      {"group-writable file under 2", {2, 0}, kRoot, 01770, kRoot, S_IFREG, kDaemon, EACCES},
      {"group-writable FIFO under 2", {0, 2}, kRoot, 01770, kRoot, S_IFIFO, kDaemon, EACCES},
      {"writable by its owner only", {2, 2}, kRoot, 01755, kRoot, S_IFREG, kDaemon, 0},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(c.expected,
              StickyFolderRule(c.settings, c.user, Info(S_IFDIR | c.folderMode, c.folderOwner),
                               Info(c.nodeType | 0666, c.nodeOwner)))
        << c.label;
  }
}

// Moves the working folder for a scope.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// What the kernel itself answers the shell's `>` for the node: an open with
// O_CREAT of an existing node, which reads nothing and writes nothing here.
int KernelAnswer(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

// Whatever the machine's settings are, the function refuses exactly the
// nodes the kernel refuses: files and FIFOs of three owners in folders of
// every kind that the guard tells apart.
TEST(StickyFolderTest, RefusesWhatTheKernelRefuses) {
#if defined(KELMORA_POSIX_FALLBACKS) || !defined(__linux__)
  GTEST_SKIP() << "the settings are read on Linux builds only";
#endif
  if (geteuid() != kRoot) GTEST_SKIP() << "needs root to plant other users' nodes";
  test::TempDir dir;
  std::vector<std::string> nodes;
  for (const uid_t folderOwner : {kRoot, kDaemon}) {
    for (const mode_t mode : {01777u, 01770u, 01757u, 01755u, 0777u}) {
      const std::filesystem::path folder =
          dir.Path() / (std::to_string(folderOwner) + "-" + std::to_string(mode));
      std::filesystem::create_directory(folder);
      ASSERT_EQ(0, chown(folder.c_str(), folderOwner, folderOwner));
      ASSERT_EQ(0, chmod(folder.c_str(), mode));
      for (const uid_t owner : {kRoot, kDaemon, kNobody}) {
        const std::string file = (folder / ("file-" + std::to_string(owner))).string();
        const std::string fifo = (folder / ("fifo-" + std::to_string(owner))).string();
        close(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
        for (const std::string& node : {file, fifo}) {
          ASSERT_EQ(0, chown(node.c_str(), owner, owner)) << node;
          nodes.push_back(node);
        }
      }
    }
  }
  for (const std::string& node : nodes) {
    struct stat info {};
    ASSERT_EQ(0, lstat(node.c_str(), &info));
    EXPECT_EQ(KernelAnswer(node), StickyFolderRefuses(node, info)) << node;
  }
  // A bare name: the folder is the working one.
  const std::string name = "file-" + std::to_string(kDaemon);
  const InFolder in(dir.Path() / (std::to_string(kRoot) + "-" + std::to_string(01777)));
  struct stat info {};
  ASSERT_EQ(0, lstat(name.c_str(), &info));
  EXPECT_EQ(KernelAnswer(name), StickyFolderRefuses(name, info));
}

}  // namespace
}  // namespace kelmora
