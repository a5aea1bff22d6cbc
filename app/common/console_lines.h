#pragma once

#include <cstddef>
#include <initializer_list>

#include "base/text.h"

namespace kelmora {

// The lines a run writes to standard output, through a 128-byte buffer, and
// the final wait on standard input. Faults of the console are kept as a
// pending I/O error code and raised as EInOutError at the end of each line
// and after the wait.
class ConsoleLines {
 public:
  static constexpr std::size_t kBufferSize = 128;

  // Writes the pieces, then CR LF. On a character device the line is written
  // out at its end; to a file or pipe only whole buffers go out until Flush().
  void WriteLine(std::initializer_list<TextView> pieces);

  // Reads and discards standard input up to and including the first LF, or
  // to the end of input (no bytes, a broken pipe, or a 0x1A byte).
  void WaitForEnter();

  // Writes out whatever the buffer still holds; failures go unreported.
  void Flush();

  // From now on every line goes to standard error, as it is written, instead:
  // standard output carries the run's output file. Failures to write there go
  // unreported, as for every line on standard error.
  void MoveLinesToStandardError() { linesToStandardError_ = true; }

 private:
  void Put(const char* bytes, std::size_t count);
  void WriteBuffer();
  void OpenOutput();
  void RaisePendingFailure();

  char buffer_[kBufferSize]{};
  std::size_t filled_ = 0;
  bool outputOpened_ = false;
  bool outputUsable_ = false;
  bool outputIsCharacterDevice_ = false;
  int openErrorCode_ = 0;
  int pendingErrorCode_ = 0;
  bool linesToStandardError_ = false;
};

}  // namespace kelmora
