#include "platform/posix/unique_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "platform/fresh_names.h"
#include "platform/posix/no_replace_rename.h"

namespace kelmora::platform::posix {

namespace {

std::string RandomNamePart() {
  std::random_device source;
  RandomWords words{};
  for (std::uint32_t& word : words) word = source();
  return FreshNamePart<char>(words);
}

// Tries take(name) with new random names while it fails with EEXIST.
template <typename Take>
int TakeUniqueName(const std::string& folder, const std::string& prefix, const std::string& suffix,
                   std::string& name, Take take) {
  for (int attempt = 0;; ++attempt) {
    name = folder;
    name += prefix;
    name += RandomNamePart();
    name += suffix;
    const int error = take(name);
    if (error != EEXIST || attempt + 1 == kFreshNameAttempts) return error;
  }
}

}  // namespace

int CreateUniqueFile(const std::string& folder, const std::string& prefix,
                     const std::string& suffix, mode_t mode, std::string& createdPath) {
  int fd = -1;
  const int error =
      TakeUniqueName(folder, prefix, suffix, createdPath, [&](const std::string& name) {
        fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        return fd >= 0 ? 0 : errno;
      });
  if (error != 0) {
    createdPath.clear();
    errno = error;
  }
  return fd;
}

int RenameToUniqueName(const std::string& from, const std::string& folder,
                       const std::string& prefix, std::string& renamedPath) {
  return TakeUniqueName(folder, prefix, "", renamedPath,
                        [&](const std::string& name) { return RenameWithoutReplace(from, name); });
}

bool FolderRefusesNewFile(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  if (path.back() != '/') path.push_back('/');
  return path;
}

}  // namespace kelmora::platform::posix
