#pragma once

// What KelmoraDec needs of the operating system beyond platform/platform.h.
// Declared here until the platform layer provides these services; their
// present definitions (provisional_platform.cpp) are partly stand-ins.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/text.h"

namespace kelmora::decoder_platform {

// Every argument after the program name, as the user typed it: POSIX argv
// decoded from the locale's encoding, on Windows the wide command line split
// by the C runtime's rules.
std::vector<Text> CommandLineArguments(int argc, char** argv);

// One line to standard error, in the console's encoding, ended as console
// lines are.
void WriteErrorLine(TextView line);

// True when the console belongs to this process alone, so that its window
// closes with the process (Windows, started by a double click or a file
// dropped on it). Never on POSIX, never when standard input is no console.
bool ConsoleOwnedByThisProcessAlone();

// The decoded payload on its way to a file or to standard output. Nothing
// reaches path before Commit(): a file is written beside it and renamed over
// it; a special file (such as /dev/null) is written directly. Destroyed
// without Commit(), it leaves path as it was and no temporary file behind.
class PayloadOutput {
 public:
  virtual ~PayloadOutput() = default;
  // Raises EWriteError or EInOutError naming the OS error.
  virtual void Write(const std::uint8_t* bytes, std::size_t count) = 0;
  virtual void Commit() = 0;
};

// Output to the file at path. Without replace an existing path is refused
// (EFCreateError: "Datei ... existiert bereits"), checked before anything is
// written, and again when the file takes its place, so that a file made
// meanwhile is not replaced either.
std::unique_ptr<PayloadOutput> OpenPayloadFile(const Text& path, bool replace);

// Output to standard output, in binary: no conversion of line ends.
std::unique_ptr<PayloadOutput> OpenPayloadStandardOutput();

}  // namespace kelmora::decoder_platform
