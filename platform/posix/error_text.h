#pragma once

#include <string>

namespace kelmora::platform::posix {

// The C library's text for an errno value, in the locale's language; empty
// when the library says it has none.
std::string ErrorTextOf(int errorCode);

}  // namespace kelmora::platform::posix
