#include "app/common/console_lines.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "platform/console.h"

namespace kelmora {

void ConsoleLines::OpenOutput() {
  if (!outputOpened_) {
    outputOpened_ = true;
    const platform::StandardOutput out = platform::OpenStandardOutput();
    outputUsable_ = out.usable;
    outputIsCharacterDevice_ = out.isCharacterDevice;
    openErrorCode_ = out.errorCode != 0 ? out.errorCode : platform::kOutputNotOpen;
  }
  // Output that could not be opened fails every line, not just the first.
  if (!outputUsable_) pendingErrorCode_ = openErrorCode_;
}

void ConsoleLines::WriteBuffer() {
  if (filled_ == 0) return;
  if (!outputUsable_) {
    pendingErrorCode_ = openErrorCode_;
  } else if (const int code = platform::WriteStandardOutput(buffer_, filled_); code != 0) {
    pendingErrorCode_ = code;
  }
  // A failed write drops the buffer's content.
  filled_ = 0;
}

void ConsoleLines::Put(const char* bytes, std::size_t count) {
  while (count > 0) {
    const std::size_t n = std::min(count, kBufferSize - filled_);
    std::memcpy(buffer_ + filled_, bytes, n);
    filled_ += n;
    bytes += n;
    count -= n;
    if (filled_ == kBufferSize) WriteBuffer();
  }
}

void ConsoleLines::RaisePendingFailure() {
  if (pendingErrorCode_ == 0) return;
  const int code = pendingErrorCode_;
  pendingErrorCode_ = 0;
  throw MakeInOutError(code);
}

void ConsoleLines::WriteLine(std::initializer_list<TextView> pieces) {
  if (linesToStandardError_) {
    Text line;
    for (TextView piece : pieces) line += piece;
    platform::WriteStandardErrorLine(line);
    return;
  }
  OpenOutput();
  for (TextView piece : pieces) {
    const std::string bytes = platform::ToConsoleBytes(piece);
    Put(bytes.data(), bytes.size());
  }
  Put("\r\n", 2);
  if (outputIsCharacterDevice_) WriteBuffer();
  RaisePendingFailure();
}

void ConsoleLines::WaitForEnter() {
  if (const int code = platform::OpenStandardInput(); code != 0) {
    pendingErrorCode_ = code;
  } else {
    char block[kBufferSize];
    bool done = false;
    while (!done) {
      const platform::StandardInputRead read = platform::ReadStandardInput(block, sizeof block);
      if (read.errorCode != 0) {
        pendingErrorCode_ = read.errorCode;
        break;
      }
      if (read.endOfInput || read.count == 0) break;
      for (std::size_t i = 0; i < read.count && !done; ++i) {
        done = block[i] == '\n' || block[i] == '\x1A';
      }
    }
  }
  RaisePendingFailure();
}

void ConsoleLines::Flush() {
  if (filled_ > 0 && outputUsable_) platform::WriteStandardOutput(buffer_, filled_);
  filled_ = 0;
}

}  // namespace kelmora
