#pragma once

// The process itself: start-up, its argument, where a code address lies, its
// end. Every service in platform/ has one implementation per system (posix/,
// win32/), and the build compiles exactly one of them. None of them raises a
// failure: results and error codes go back to the caller, which decides what
// the user sees.

#include <cstdint>
#include <vector>

#include "base/text.h"

namespace kelmora::platform {

// Start-up: console code pages or locale, signal dispositions. Prints nothing.
void InitializeProcess();

// Argument 1 of the command line, or an empty text when there is none.
// Windows splits the whole command line itself; POSIX takes argv[1].
Text InputPathArgument(int argc, char** argv);

// Every argument after the program name, as the user typed it: POSIX argv
// decoded from the locale's encoding; on Windows the wide command line split
// by the C runtime's rules (SplitCommandLine), not the C runtime's argv in the
// ANSI code page.
std::vector<Text> CommandLineArguments(int argc, char** argv);

struct CodeLocation {
  Text moduleFileName;       // file name of the program image, no folder
  std::uint32_t offset = 0;  // address minus the start of that image
};
CodeLocation LocateCode(const void* address);

[[noreturn]] void EndProcess(int exitStatus);

}  // namespace kelmora::platform
