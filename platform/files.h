#pragma once

// Loading a file whole and replacing a file's contents in one step.

#include <cstddef>
#include <cstdint>

#include "base/text.h"

namespace kelmora::platform {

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
// keeps its old content and no new file is left behind.
SaveResult ReplaceFileContents(const Text& path, const std::uint8_t* data, std::size_t size);

}  // namespace kelmora::platform
