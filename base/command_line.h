#pragma once

#include <vector>

#include "base/text.h"

namespace kelmora {

// Argument 1 of a whole command line (the program itself is argument 0), or
// an empty text when the line ends before it. Characters 1 to 32 separate
// arguments, character 0 ends the line, double quotes switch quoting on and
// off and are dropped, and there is no escape character.
Text CommandLineArgument1(TextView commandLine);

// The arguments after the program name, split as the Windows C runtime splits
// a command line for argv: spaces and tabs separate arguments outside quotes;
// 2n backslashes before a double quote become n backslashes and the quote
// switches quoting; 2n+1 backslashes before one become n backslashes and a
// literal quote; other backslashes stay as they are; inside quotes two double
// quotes give one. The program name itself ends at the first space or tab
// outside quotes and knows no backslash escapes.
std::vector<Text> SplitCommandLine(TextView commandLine);

}  // namespace kelmora
