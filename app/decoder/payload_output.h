#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/text.h"
#include "decoder/payload_sink.h"

namespace kelmora {

// The decoded payload on its way to a file or to standard output. Nothing
// reaches a file's path before Commit(): the payload is written beside it and
// renamed to it (a special file such as /dev/null is written directly).
// Destroyed without Commit(), it leaves the path as it was and no temporary
// file behind.
// When a write fails, Accept raises EWriteError ("Stream-Schreibfehler", which
// names no system error) for a file, and EInOutError with the I/O error code
// and its text (such as "Zu wenig Speicherplatz") for standard output.
class PayloadOutput : public PayloadSink {
 public:
  // Returns the path of a backup of the old file that an earlier, killed
  // save left (the save leaves it as it is), or empty.
  virtual Text Commit() = 0;
};

// Output to the file at path. Without replace a path that exists is refused
// (EFCreateError "Datei ... existiert bereits; -f ersetzt sie"), before
// anything is written and again at the rename, so that a file made meanwhile
// is kept as well.
std::unique_ptr<PayloadOutput> OpenPayloadFile(const Text& path, bool replace);

// Output to standard output, in binary: no conversion of line ends.
std::unique_ptr<PayloadOutput> OpenPayloadStandardOutput();

}  // namespace kelmora
