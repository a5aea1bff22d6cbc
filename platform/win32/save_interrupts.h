#pragma once

// What Ctrl+C, Ctrl+Break and closing the console do to a save under way.

#include <windows.h>

#include <functional>

#include "base/text.h"

namespace kelmora::platform::win32 {

// The new file beside the output while it is there under a name of its own:
// an interrupt removes it before the process ends, and so does the
// destructor unless the file was kept.
class NewFile {
 public:
  NewFile(const Text& path, HANDLE handle);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  HANDLE Handle() const { return handle_; }
  // False with GetLastError() set when the close fails.
  bool Close();

  // Runs step with the file's path while no interrupt can remove it. When
  // step returns true the file is kept from then on: it has taken the
  // output's name, or it holds what is kept nowhere else. False, without
  // running step, when an interrupt has removed the file already.
  bool Settle(const std::function<bool(const Text& path)>& step);

 private:
  Text path_;
  HANDLE handle_;
  bool kept_ = false;
};

// While held, Ctrl+C, Ctrl+Break and closing the console wait; once released
// they end the process as they would have. Closing the console waits only as
// long as the system lets a process (about five seconds).
void HoldInterrupts();
void ReleaseInterrupts();

}  // namespace kelmora::platform::win32
