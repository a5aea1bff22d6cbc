#pragma once

// Standard output, standard input and the last-resort report on standard
// error.

#include <cstddef>
#include <string>

#include "base/text.h"

namespace kelmora::platform {

// Console text in the console's 8-bit encoding (the ANSI code page on Windows,
// the locale's encoding on POSIX); characters it lacks become its default.
std::string ToConsoleBytes(TextView text);

// I/O error codes of standard output and standard input that are not open.
constexpr int kOutputNotOpen = 105;
constexpr int kInputNotOpen = 104;

struct StandardOutput {
  bool usable = false;
  bool isCharacterDevice = false;
  int errorCode = 0;  // I/O error code when not usable
};
StandardOutput OpenStandardOutput();

// Writes all bytes; returns 0 or the I/O error code of the failure.
int WriteStandardOutput(const char* bytes, std::size_t count);

// 0 when standard input can be read, else the I/O error code.
int OpenStandardInput();

struct StandardInputRead {
  std::size_t count = 0;    // bytes delivered
  bool endOfInput = false;  // nothing delivered, or the writer has gone
  int errorCode = 0;        // I/O error code of a failed read
};
StandardInputRead ReadStandardInput(char* buffer, std::size_t capacity);

// The last-resort report: converted to the console's OEM encoding, followed by
// CR LF, straight to standard error. Nothing is shown when that is unusable.
void WriteStandardErrorReport(TextView report);

}  // namespace kelmora::platform
