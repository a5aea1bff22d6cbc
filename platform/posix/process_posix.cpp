#include <dlfcn.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstring>

#include "platform/posix/allocator.h"
#include "platform/posix/locale_text.h"
#include "platform/process.h"

namespace kelmora::platform {

void InitializeProcess() {
  // A locale that cannot be set leaves "C", whose text goes out as UTF-8.
  static_cast<void>(std::setlocale(LC_CTYPE, ""));
  static_cast<void>(std::setlocale(LC_MESSAGES, ""));
  posix::SelectLocaleEncoding();
  // A reader that has gone is a write failure to report, not a reason to die.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  // Past a file-size limit a write fails like on a full disk, so the save can
  // clean up after itself instead of the process dying mid-write.
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
  posix::KeepLargeBlocksInOwnMappings();
}

Text InputPathArgument(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return Text();
  return posix::DecodeLocaleBytes(argv[1]);
}

std::vector<Text> CommandLineArguments(int argc, char** argv) {
  std::vector<Text> arguments;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    arguments.push_back(posix::DecodeLocaleBytes(argv[i]));
  }
  return arguments;
}

CodeLocation LocateCode(const void* address) {
  CodeLocation location;
  Dl_info info{};
  if (address != nullptr && dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
    const char* name = std::strrchr(info.dli_fname, '/');
    location.moduleFileName = posix::DecodeLocaleBytes(name ? name + 1 : info.dli_fname);
    location.offset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                                 reinterpret_cast<std::uintptr_t>(info.dli_fbase));
  }
  return location;
}

void EndProcess(int exitStatus) {
  _exit(exitStatus);
}

}  // namespace kelmora::platform
