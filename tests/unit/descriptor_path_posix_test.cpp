#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/descriptor_path.h"
#include "platform/posix/save_target.h"
#include "test_support.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using platform::posix::NamedDescriptor;
using platform::posix::OpenNamedDescriptor;

// Built with the plain POSIX files, only the names of this process's own
// descriptors under /dev are known: not /proc/thread-self/fd, and no other
// process's.
#ifdef KELMORA_POSIX_FALLBACKS
constexpr bool kProcNamesKnown = false;
#else
constexpr bool kProcNamesKnown = true;
#endif

constexpr std::string_view kPayload = "payload";

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string Number(int fd) {
  return std::to_string(fd);
}

void WriteText(int fd, std::string_view text) {
  ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()))
      << "fd " << fd << ": " << std::strerror(errno);
}

std::string ReadText(const fs::path& file) {
  const test::Bytes bytes = test::ReadWholeFile(file);
  return std::string(bytes.begin(), bytes.end());
}

// What a read or pread of length bytes brought into buffer.
std::string Received(const char* buffer, ssize_t length) {
  return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// A number that no descriptor of this process has, above those that the
// tests' pipes and files take, so a child forked later has none by it either.
int UnusedNumber() {
  int number = 512;
  while (fcntl(number, F_GETFD) != -1) ++number;
  return number;
}

// What OpenNamedDescriptor gave for path, and whether the payload went
// through it whole; the descriptor is closed. meanwhile runs between the two.
struct Outcome {
  NamedDescriptor found;
  bool written = false;
};

Outcome OpenAndWrite(const std::string& path, const std::function<void()>& meanwhile = {}) {
  Outcome outcome;
  outcome.found = OpenNamedDescriptor(path);
  if (meanwhile) meanwhile();
  if (outcome.found.fd >= 0) {
    // Cut as the save cuts it, once the content is whole.
    outcome.written = (!outcome.found.cutFirst || ftruncate(outcome.found.fd, 0) == 0) &&
                      write(outcome.found.fd, kPayload.data(), kPayload.size()) ==
                          static_cast<ssize_t>(kPayload.size());
    close(outcome.found.fd);
  }
  return outcome;
}

void ExpectWritten(const Outcome& outcome) {
  EXPECT_TRUE(outcome.found.named);
  EXPECT_EQ(0, outcome.found.error) << std::strerror(outcome.found.error);
  EXPECT_TRUE(outcome.written);
}

void ExpectRefused(const NamedDescriptor& found, int error) {
  EXPECT_TRUE(found.named);
  EXPECT_EQ(-1, found.fd);
  EXPECT_EQ(error, found.error) << std::strerror(found.error);
  if (found.fd >= 0) close(found.fd);
}

// Standard output or error on another open file while this lives. gtest's
// own lines would land in that file meanwhile, so checks come after.
class MovedChannel {
 public:
  MovedChannel(int channel, int onto) : channel_(channel), saved_(dup(channel)) {
    static_cast<void>(std::fflush(nullptr));
    dup2(onto, channel);
  }
  ~MovedChannel() {
    static_cast<void>(std::fflush(nullptr));
    dup2(saved_, channel_);
    close(saved_);
  }
  MovedChannel(const MovedChannel&) = delete;
  MovedChannel& operator=(const MovedChannel&) = delete;

 private:
  int channel_;
  int saved_;
};

struct OwnCase {
  const char* label = "";
  int channel = -1;  // 1 or 2: the log is moved onto it; -1: its own number
  bool append = false;
  bool needsProc = false;
  std::function<std::string(const fs::path& dir, int number)> path;
};

// The payload goes into the open file itself, where its own next write would
// go: after what it holds, never cutting it, and after what another writer
// appended when it was opened for appending. What it writes next follows.
TEST(DescriptorPathTest, OwnDescriptorIsWrittenWhereItStands) {
  const std::string pid = Number(getpid());
  const OwnCase cases[] = {
      {"/dev/stdout on a log opened for appending", 1, true, false,
       [](const fs::path&, int) { return std::string("/dev/stdout"); }},
      {"links to links to /dev/stderr", 2, false, false,
       [](const fs::path& dir, int) {
         fs::create_symlink("/dev/stderr", dir / "far");
         fs::create_symlink("far", dir / "near");
         return (dir / "near").string();
       }},
      {"/dev/fd/N", -1, false, false,
       [](const fs::path&, int number) { return "/dev/fd/" + Number(number); }},
      {"/proc/self/fd/N, appending", -1, true, false,
       [](const fs::path&, int number) { return "/proc/self/fd/" + Number(number); }},
      {"/proc/PID/fd/N with this process's PID", -1, false, false,
       [&pid](const fs::path&, int number) { return "/proc/" + pid + "/fd/" + Number(number); }},
      {"/proc/thread-self/fd/N", -1, false, true,
       [](const fs::path&, int number) { return "/proc/thread-self/fd/" + Number(number); }},
      {"a link to /proc/self/fd/N", -1, true, false,
       [](const fs::path& dir, int number) {
         fs::create_symlink("/proc/self/fd/" + Number(number), dir / "out.zlib");
         return (dir / "out.zlib").string();
       }},
  };
  for (const OwnCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needsProc && !kProcNamesKnown) continue;
    test::TempDir dir;
    const fs::path log = dir.Path() / "log.txt";
    const Descriptor original(open(
        log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (c.append ? O_APPEND : 0), 0644));
    ASSERT_GE(original.get(), 0);
    WriteText(original.get(), "earlier\n");
    std::string expected = "earlier\n";
    if (c.append) {
      const Descriptor other(open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
      WriteText(other.get(), "elsewhere\n");
      expected += "elsewhere\n";
    }
    const std::string path = c.path(dir.Path(), c.channel >= 0 ? c.channel : original.get());
    Outcome outcome;
    {
      std::optional<MovedChannel> moved;
      if (c.channel >= 0) moved.emplace(c.channel, original.get());
      outcome = OpenAndWrite(path);
    }
    ExpectWritten(outcome);
    WriteText(original.get(), "later\n");
    EXPECT_EQ(expected + std::string(kPayload) + "later\n", ReadText(log));
  }
}

// Its link reads "/tmp/.../gone.txt (deleted)"; taken as a path, that would
// become a new file of that name.
TEST(DescriptorPathTest, DeletedFileIsWrittenThroughItsDescriptor) {
  test::TempDir dir;
  const fs::path gone = dir.Path() / "gone.txt";
  const Descriptor held(open(gone.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_GE(held.get(), 0);
  WriteText(held.get(), "earlier\n");
  ASSERT_EQ(0, unlink(gone.c_str()));

  ExpectWritten(OpenAndWrite("/proc/self/fd/" + Number(held.get())));

  char content[64] = {};
  const ssize_t length = pread(held.get(), content, sizeof content, 0);
  EXPECT_EQ("earlier\n" + std::string(kPayload), Received(content, length));
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(DescriptorPathTest, DescriptorThatCannotTakeTheDataIsAnError) {
  test::TempDir dir;
  const fs::path file = dir.Path() / "read-only.txt";
  const Descriptor created(open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  const Descriptor readOnly(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(readOnly.get(), 0);
  const std::string closed = Number(UnusedNumber());
  const struct {
    const char* label;
    std::string path;
  } cases[] = {
      {"/dev/fd/N not open", "/dev/fd/" + closed},
      {"/proc/self/fd/N not open", "/proc/self/fd/" + closed},
      {"open for reading only", "/dev/fd/" + Number(readOnly.get())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectRefused(OpenNamedDescriptor(c.path), EBADF);
  }
}

// A number in a folder that merely resembles a descriptor folder, and paths
// that lead nowhere at all, are left to the save's ordinary routes.
TEST(DescriptorPathTest, OtherPathsNameNoDescriptor) {
  test::TempDir dir;
  const fs::path plain = dir.WriteFile("plain.txt", test::BytesOf("text"));
  fs::create_directory(dir.Path() / "fd");
  dir.WriteFile("fd/1", test::BytesOf("text"));
  dir.WriteFile("1", test::BytesOf("text"));
  fs::create_symlink(plain, dir.Path() / "to-plain");
  fs::create_symlink("nowhere", dir.Path() / "dangling");
  fs::create_symlink("loop-b", dir.Path() / "loop-a");
  fs::create_symlink("loop-a", dir.Path() / "loop-b");
  const struct {
    const char* label;
    std::string path;
  } cases[] = {
      {"a file", plain.string()},
      {"a missing file", (dir.Path() / "missing.txt").string()},
      {"a link to a file", (dir.Path() / "to-plain").string()},
      {"a dangling link", (dir.Path() / "dangling").string()},
      {"a loop of links", (dir.Path() / "loop-a").string()},
      {"a number in a folder named fd", (dir.Path() / "fd/1").string()},
      {"a number in /proc/self/fdinfo", "/proc/self/fdinfo/1"},
      {"a number reached through /proc/self/root", "/proc/self/root" + (dir.Path() / "1").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const NamedDescriptor found = OpenNamedDescriptor(c.path);
    EXPECT_FALSE(found.named);
    EXPECT_EQ(-1, found.fd);
    EXPECT_EQ(0, found.error);
  }
}

// The kernel follows no other user's link in a sticky, world-writable folder
// (fs.protected_symlinks), so neither is one planted there allowed to send
// the data to this process's standard output.
TEST(DescriptorPathTest, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  char setting = '0';
  std::ifstream("/proc/sys/fs/protected_symlinks") >> setting;
  if (setting == '0') GTEST_SKIP() << "fs.protected_symlinks is off";
  test::TempDir dir;
  ASSERT_EQ(0, chmod(dir.Path().c_str(), 01777));
  const fs::path planted = dir.Path() / "planted";
  const fs::path own = dir.Path() / "own";
  fs::create_symlink("/dev/stdout", planted);
  fs::create_symlink("/dev/stdout", own);
  ASSERT_EQ(0, lchown(planted.c_str(), 65534, 65534));

  EXPECT_FALSE(OpenNamedDescriptor(planted.string()).named);
  const NamedDescriptor followed = OpenNamedDescriptor(own.string());
  EXPECT_TRUE(followed.named);
  if (followed.fd >= 0) close(followed.fd);
}

// A child that holds descriptors until it is let go, and is reaped; one
// left waiting by a failed test ends by itself.
class HoldingChild {
 public:
  HoldingChild() {
    int control[2];
    if (pipe(control) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(control[1]);
      alarm(60);
      char byte = 0;
      static_cast<void>(read(control[0], &byte, 1));
      _exit(0);
    }
    close(control[0]);
    release_ = control[1];
  }
  ~HoldingChild() {
    close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// Another process's descriptor cannot be shared; its file is opened anew
// through the link. A log it appends to keeps what it holds; a file it
// writes is replaced whole, as `>` replaces it; a pipe is written as it is.
TEST(DescriptorPathTest, AnotherProcesssDescriptorIsOpenedAnew) {
  if (!kProcNamesKnown) GTEST_SKIP() << "no other process's descriptors without /proc";
  test::TempDir dir;
  const fs::path log = dir.Path() / "log.txt";
  const fs::path written = dir.Path() / "written.txt";
  const Descriptor appending(open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644));
  const Descriptor writing(open(written.c_str(), O_WRONLY | O_CREAT, 0644));
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  const Descriptor reading(pipeEnds[0]);
  const Descriptor pipeWriting(pipeEnds[1]);
  // An empty pipe then fails the check instead of holding the test up.
  ASSERT_EQ(0, fcntl(reading.get(), F_SETFL, O_NONBLOCK));
  WriteText(appending.get(), "earlier\n");
  WriteText(writing.get(), "old content, longer than the new\n");
  const std::string closed = Number(UnusedNumber());
  // Without close-on-exec, as a shell hands them on; the child has them all.
  const HoldingChild child;
  ASSERT_GT(child.pid(), 0);
  const std::string folder = "/proc/" + Number(child.pid()) + "/fd/";

  const Descriptor other(open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  {
    SCOPED_TRACE("a log opened for appending");
    // Appended by someone else once it is open: the payload still goes after.
    ExpectWritten(OpenAndWrite(folder + Number(appending.get()),
                               [&] { WriteText(other.get(), "elsewhere\n"); }));
    EXPECT_EQ("earlier\nelsewhere\n" + std::string(kPayload), ReadText(log));
  }
  {
    SCOPED_TRACE("a file opened for writing");
    ExpectWritten(OpenAndWrite(folder + Number(writing.get())));
    EXPECT_EQ(kPayload, ReadText(written));
  }
  {
    SCOPED_TRACE("the writing end of a pipe");
    ExpectWritten(OpenAndWrite(folder + Number(pipeWriting.get())));
    char content[16] = {};
    const ssize_t length = read(reading.get(), content, sizeof content);
    EXPECT_EQ(kPayload, Received(content, length));
  }
  {
    SCOPED_TRACE("a number not open there");
    ExpectRefused(OpenNamedDescriptor(folder + closed), ENOENT);
  }
}

}  // namespace
}  // namespace kelmora
