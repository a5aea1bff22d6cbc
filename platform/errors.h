#pragma once

// What failure messages need from the system: its text for an error code and
// the full path it makes of a name.

#include "base/text.h"

namespace kelmora::platform {

// The system's own message for an OS error code, untrimmed; empty when the
// system has none.
Text SystemErrorText(int errorCode);

// The full path the system makes of a name: relative names completed from the
// current directory, "." and ".." resolved. Empty for an empty name.
Text ExpandFullPath(const Text& name);

}  // namespace kelmora::platform
