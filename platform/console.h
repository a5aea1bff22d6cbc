#pragma once

// Standard output, standard input and the last-resort report on standard
// error.

#include <cstddef>
#include <string>
#include <string_view>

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

// True when path, its links followed, leads to the very file that standard
// output writes to (/dev/stdout, /proc/self/fd/1, the file of "> out"): a
// payload saved there would be mixed with the console's lines. POSIX compares
// device and node; Windows the volume and file index of a disk file.
bool PathIsStandardOutput(const Text& path);

// 0 when standard input can be read, else the I/O error code.
int OpenStandardInput();

struct StandardInputRead {
  std::size_t count = 0;    // bytes delivered
  bool endOfInput = false;  // nothing delivered, or the writer has gone
  int errorCode = 0;        // I/O error code of a failed read
};
StandardInputRead ReadStandardInput(char* buffer, std::size_t capacity);

// One line to standard error, in the encoding of standard output's lines
// (ToConsoleBytes) and ended by CR LF like them. Nothing is shown when standard
// error is unusable; there is nowhere left to report that.
void WriteStandardErrorLine(TextView line);

// True when standard error is a terminal or a console window: a line there can
// be written over (WriteStandardErrorText with a CR), and it is seen by a
// person, not kept in a log.
bool StandardErrorIsConsole();

// Text to standard error as it is, without a line end, in the same encoding.
void WriteStandardErrorText(TextView text);

// True when the console belongs to this process alone and standard input reads
// from it: the window was opened for this run (a double click, a file dropped
// on the program) and closes with it. Never on POSIX, where a terminal
// outlives the programs run in it.
bool ConsoleBelongsToThisProcessAlone();

// ASCII text straight to standard error, as it is, without the heap: for the
// report of a start that found no memory at all. Nothing is shown when
// standard error is unusable.
void WriteStandardErrorAscii(std::string_view ascii);

// The last-resort report: converted to the console's OEM encoding, followed by
// CR LF, straight to standard error. Nothing is shown when that is unusable.
void WriteStandardErrorReport(TextView report);

}  // namespace kelmora::platform
