#include "platform/posix/unique_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace kelmora::platform::posix {

namespace {

// A name that exists already is another user's or an earlier run's; a few
// new draws are plenty, as a clash of 80 random bits does not happen by chance.
constexpr int kAttempts = 16;

}  // namespace

std::string RandomNamePart() {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::string part;
  for (int word = 0; word < 4; ++word) {
    std::uint32_t bits = source();
    // Four characters of 36 per 32-bit draw: 20 bits each, 80 in all.
    for (int i = 0; i < 4; ++i, bits /= 36) part.push_back(kDigits[bits % 36]);
  }
  return part;
}

int CreateUniqueFile(const std::string& folder, const std::string& prefix,
                     const std::string& suffix, mode_t mode, std::string& createdPath) {
  for (int attempt = 0;; ++attempt) {
    createdPath = folder;
    createdPath += prefix;
    createdPath += RandomNamePart();
    createdPath += suffix;
    const int fd = open(createdPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt + 1 == kAttempts) {
      createdPath.clear();
      return -1;
    }
  }
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  if (path.back() != '/') path.push_back('/');
  return path;
}

}  // namespace kelmora::platform::posix
