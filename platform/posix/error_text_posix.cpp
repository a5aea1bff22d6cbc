#include <cerrno>
#include <cstring>

#include "platform/posix/error_text.h"

namespace kelmora::platform::posix {

std::string ErrorTextOf(int errorCode) {
  // POSIX lets strerror say EINVAL for a code it has no text for. A library
  // that does not say so has made up a text of its own, which is then shown.
  const int saved = errno;
  errno = 0;
  std::string text = std::strerror(errorCode);
  const bool unknown = errno == EINVAL;
  errno = saved;
  return unknown ? std::string() : text;
}

}  // namespace kelmora::platform::posix
