#pragma once

#include <cstdint>

#include "app/decoder/progress_display.h"
#include "base/text.h"
#include "decoder/payload_sink.h"

namespace kelmora {

// A failure of the file, or of its check against a source, as libkelmora
// words it: the line KelmoraDec has always shown, whole.
class LibraryFailure {
 public:
  explicit LibraryFailure(Text line) : line_(std::move(line)) {}
  const Text& Line() const noexcept { return line_; }

 private:
  Text line_;
};

// The .zlib file at inputPath decoded with libkelmora's decoder and the
// built-in key, its payload handed to sink (null: only checked); gives the
// payload's size. A failure of the sink escapes as itself, one of the file
// as LibraryFailure.
std::uint64_t DecodeFileInto(const Text& inputPath, PayloadSink* sink, ProgressDisplay& progress);

// The .zlib file at inputPath checked, and its payload compared with that of
// the source at sourcePath, read as the payload arrives; gives the payload's
// size. A failure to read the source escapes as itself, a failure of the file
// or a difference as LibraryFailure.
std::uint64_t CheckFileAgainst(const Text& inputPath, const Text& sourcePath,
                               ProgressDisplay& progress);

}  // namespace kelmora
