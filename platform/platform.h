#pragma once

// The operating-system services the tool relies on. One implementation per
// platform (posix/, win32/); the build compiles exactly one of them. Nothing
// here raises a failure: results and error codes go back to the caller, which
// decides what the user sees.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/text.h"

namespace kelmora::platform {

// Start-up: console code pages or locale, signal dispositions. Prints nothing.
void InitializeProcess();

// Argument 1 of the command line, or an empty text when there is none.
// Windows splits the whole command line itself; POSIX takes argv[1].
Text InputPathArgument(int argc, char** argv);

// ---- Console -------------------------------------------------------------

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

struct CodeLocation {
  Text moduleFileName;       // file name of the program image, no folder
  std::uint32_t offset = 0;  // address minus the start of that image
};
CodeLocation LocateCode(const void* address);

[[noreturn]] void EndProcess(int exitStatus);

// ---- Memory ----------------------------------------------------------------

// Tells the system that a whole-file buffer will be filled front to back, so
// it may back it with large pages; first touches of fresh memory otherwise
// cost as much as the work done on it. Only a hint: nothing fails.
void AdviseLargeBuffer(void* block, std::size_t size) noexcept;

// ---- Files -----------------------------------------------------------------

using FileHandle = std::intptr_t;

struct OpenedFile {
  bool opened = false;
  FileHandle handle = 0;
  int errorCode = 0;  // OS error code when not opened
};
// Opens an existing file for reading; others may read it meanwhile, not write.
OpenedFile OpenFileForReading(const Text& path);

// The file's size, leaving its position where it was; -1 when it cannot be
// positioned.
std::int64_t MeasureFileSize(FileHandle file);

// Reads up to count bytes from the current position; returns how many arrived.
std::size_t ReadFromFile(FileHandle file, std::uint8_t* buffer, std::size_t count);

void CloseFile(FileHandle file);

enum class SaveStep { None, Create, Write };
struct SaveResult {
  SaveStep failedStep = SaveStep::None;  // None: the file now holds the data
  int errorCode = 0;                     // OS error code of the failed step
};
// Replaces the file at path with data in one step: the data goes to a new file
// beside it, reaches the disk, and is then renamed over path. On failure path
// keeps its old content and no new file is left behind. Where a rename would
// change what path is (a device, a FIFO, a hard-linked file, another user's
// file, one whose attributes cannot be carried over) the file is written in
// place instead, after its new size has been reserved on the disk.
SaveResult ReplaceFileContents(const Text& path, const std::uint8_t* data, std::size_t size);

// The same save for content that arrives in pieces of unknown total length,
// in constant memory: Begin, any number of Write calls, then Commit with the
// last piece (which may be empty). A save that is dropped before its Commit
// succeeded leaves path as it was and no file behind.
class FileSave {
 public:
  FileSave();
  ~FileSave();
  FileSave(const FileSave&) = delete;
  FileSave& operator=(const FileSave&) = delete;

  SaveResult Begin(const Text& path);
  SaveResult Write(const std::uint8_t* data, std::size_t size);
  SaveResult Commit(const std::uint8_t* last, std::size_t size);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- Error texts and paths ---------------------------------------------------

// The system's own message for an OS error code, untrimmed; empty when the
// system has none.
Text SystemErrorText(int errorCode);

// The full path the system makes of a name: relative names completed from the
// current directory, "." and ".." resolved. Empty for an empty name.
Text ExpandFullPath(const Text& name);

}  // namespace kelmora::platform
