#pragma once

#include "base/text.h"

namespace kelmora {

// Argument 1 of a whole command line (the program itself is argument 0), or
// an empty text when the line ends before it. Characters 1 to 32 separate
// arguments, character 0 ends the line, double quotes switch quoting on and
// off and are dropped, and there is no escape character.
Text CommandLineArgument1(TextView commandLine);

}  // namespace kelmora
