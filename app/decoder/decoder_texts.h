#pragma once

#include "base/text.h"

namespace kelmora {

// The short usage line that follows a usage error.
extern const char16_t kDecoderUsageLine[];

// The whole --help text, lines separated by LF.
extern const char16_t kDecoderHelpText[];

// "KelmoraDec 1.1.0": the program's name and the project's version.
Text DecoderVersionLine();

}  // namespace kelmora
