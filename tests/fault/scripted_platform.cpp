/*
 * Answers the tool's platform calls from one shared Script and records in the same object what the
 * run did. Error codes, a write number, a false size and a cap on each delivery make the faults.
 * Opening a file copies its content out of the script under a fresh handle; measuring, reading and
 * closing go through that handle, so the open must come first.
 */
#include "tests/fault/scripted_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kelmora::scripted {

Script& Current() {
  static Script script;
  return script;
}

}  // namespace kelmora::scripted

namespace kelmora::platform {

using scripted::Current;

namespace {

// Console text as Latin-1, enough to see umlauts as single bytes.
std::string Latin1(TextView text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return out;
}

struct LoadingFile {
  std::string content;
  std::size_t position = 0;
};
// Open files by handle. The table and nextHandle live outside the Script, so resetting the script
// neither closes a file nor reuses a handle.
std::map<FileHandle, LoadingFile> loading;
FileHandle nextHandle = 1;

}  // namespace

void InitializeProcess() {}

Text InputPathArgument(int, char**) {
  return Current().argument1;
}

std::vector<Text> CommandLineArguments(int, char**) {
  return Current().arguments;
}

std::string ToConsoleBytes(TextView text) {
  return Latin1(text);
}

StandardOutput OpenStandardOutput() {
  StandardOutput out;
  out.usable = Current().outputUsable;
  out.isCharacterDevice = Current().outputIsCharacterDevice;
  out.errorCode = out.usable ? 0 : 105;
  return out;
}

// The bytes are recorded before the check, so size() is this write's 1-based number: with
// failWriteNumber 3 the third call fails. events keeps the bytes that were tried, while writes
// shows "<failed>". Set writeErrorCode as well, since its default 0 reads as success.
int WriteStandardOutput(const char* bytes, std::size_t count) {
  scripted::Script& script = Current();
  script.writes.emplace_back(bytes, count);
  script.events.push_back("write " + script.writes.back());
  if (static_cast<int>(script.writes.size()) == script.failWriteNumber) {
    script.writes.back() = "<failed>";
    return script.writeErrorCode;
  }
  return 0;
}

int OpenStandardInput() {
  return Current().inputOpenErrorCode;
}

StandardInputRead ReadStandardInput(char* buffer, std::size_t capacity) {
  scripted::Script& script = Current();
  StandardInputRead read;
  // Counts calls past the last block too. Each call takes the next block, so the part of a block
  // beyond capacity is not delivered later.
  const std::size_t blockIndex = script.inputReads++;
  if (blockIndex < script.inputBlocks.size()) {
    const std::string& block = script.inputBlocks[blockIndex];
    read.count = std::min(block.size(), capacity);
    std::memcpy(buffer, block.data(), read.count);
  } else if (script.inputReadErrorCode != 0) {
    read.errorCode = script.inputReadErrorCode;
  } else {
    read.endOfInput = true;
  }
  return read;
}

void WriteStandardErrorLine(TextView line) {
  Current().standardError += Latin1(line) + "\r\n";
}

bool StandardErrorIsConsole() {
  return Current().standardErrorIsConsole;
}

void WriteStandardErrorText(TextView text) {
  Current().standardError += Latin1(text);
}

bool ConsoleBelongsToThisProcessAlone() {
  return Current().consoleBelongsToThisProcessAlone;
}

bool PathIsStandardOutput(const Text&) {
  return false;
}

void WriteStandardErrorAscii(std::string_view ascii) {
  Current().standardError += ascii;
}

void WriteStandardErrorReport(TextView report) {
  Current().standardError += Latin1(report) + "\r\n";
}

CodeLocation LocateCode(const void*) {
  return CodeLocation{u"KelmoraEnc.exe", 0x1234};
}

void EndProcess(int exitStatus) {
  // Throwing keeps the caller from running on past this call, as a real process end would.
  throw scripted::ProcessEnded{exitStatus};
}

OpenedFile OpenFileForReading(const Text& path, FifoOpen) {
  scripted::Script& script = Current();
  OpenedFile opened;
  const auto file = script.files.find(path);
  // openErrorCode wins over a missing entry. A failed open adds no event and does not count in
  // openedFiles.
  if (script.openErrorCode != 0 || file == script.files.end()) {
    opened.errorCode = script.openErrorCode != 0 ? script.openErrorCode : scripted::kFileNotFound;
    return opened;
  }
  script.events.push_back("open " + Latin1(path));
  opened.opened = true;
  opened.handle = nextHandle++;
  loading[opened.handle] = LoadingFile{file->second, 0};
  ++script.openedFiles;
  return opened;
}

std::int64_t MeasureFileSize(FileHandle file) {
  // A size that differs from the content plays a file that changes while it loads: measuredSize
  // 100 over 60 bytes promises 100, yet the reads end after 60.
  if (Current().measuredSize != -2) return Current().measuredSize;
  return static_cast<std::int64_t>(loading.at(file).content.size());
}

std::size_t ReadFromFile(FileHandle file, std::uint8_t* buffer, std::size_t count) {
  LoadingFile& loaded = loading.at(file);
  // With 10 bytes left, count 64 and deliverAtMost 4, successive calls return 4, 4, 2 and then 0.
  const std::size_t n =
      std::min({count, loaded.content.size() - loaded.position, Current().deliverAtMost});
  std::copy_n(loaded.content.data() + loaded.position, n, buffer);
  loaded.position += n;
  return n;
}

std::size_t ReadFromFileAt(FileHandle file, std::int64_t offset, std::uint8_t* buffer,
                           std::size_t count) {
  // The clamp keeps position within the content, or the subtraction in ReadFromFile would wrap. An
  // offset past the end thus reads 0 bytes.
  loading.at(file).position =
      std::min(static_cast<std::size_t>(offset), loading.at(file).content.size());
  return ReadFromFile(file, buffer, count);
}

void CloseFile(FileHandle file) {
  loading.erase(file);
  Current().events.emplace_back("close");
  ++Current().closedFiles;
}

Text SystemErrorText(int errorCode) {
  const auto text = Current().systemErrorTexts.find(errorCode);
  return text == Current().systemErrorTexts.end() ? Text() : text->second;
}

Text ExpandFullPath(const Text& name) {
  return name.empty() ? Text() : u"C:\\work\\" + name;
}

}  // namespace kelmora::platform
