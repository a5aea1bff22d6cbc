#include <cstring>

#include "platform/posix/error_text.h"

namespace kelmora::platform::posix {

std::string ErrorTextOf(int errorCode) {
  // strerror invents "Unknown error N" for codes it has no text for; those
  // have no text here.
  if (strerrordesc_np(errorCode) == nullptr) return std::string();
  return std::strerror(errorCode);
}

}  // namespace kelmora::platform::posix
