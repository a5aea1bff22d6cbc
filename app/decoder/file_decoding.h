#pragma once

#include <cstdint>

#include "app/decoder/progress_display.h"
#include "base/text.h"
#include "decoder/payload_sink.h"

namespace kelmora {

// Decodes the .zlib file at inputPath with libkelmora's decoder and the
// built-in key, handing the payload to sink, and gives the payload's size. A
// failure of the sink escapes as itself; a failure of the file as the
// library's line for it, which is the line KelmoraDec has always shown.
std::uint64_t DecodeFileInto(const Text& inputPath, PayloadSink& sink, ProgressDisplay& progress);

}  // namespace kelmora
