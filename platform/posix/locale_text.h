#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace kelmora::platform::posix {

// Chooses the conversions of the locale set at start-up: UTF-8 when the
// locale's encoding is UTF-8 or the locale is C/POSIX, else the C library's
// multibyte conversion.
void SelectLocaleEncoding();

// Bytes from the system (paths, error texts) as text. Bytes that do not
// decode are kept as U+DC80..U+DCFF, so EncodeLocaleBytes gives them back
// unchanged.
Text DecodeLocaleBytes(std::string_view bytes);

// Text in the locale's encoding; a character it lacks becomes '?'.
std::string EncodeLocaleBytes(TextView text);

}  // namespace kelmora::platform::posix
