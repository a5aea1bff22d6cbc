#pragma once

#include "base/text.h"
#include "core/memory_stream.h"

namespace kelmora {

// The whole text as one zlib stream appended to output: the bytes zlib
// makes at its default level. threads: at most this many threads, the
// caller's included; 0 for as many as this process may use. A small text
// stays on the caller's thread.
void CompressText(MemoryStream& text, MemoryStream& output, unsigned threads);

}  // namespace kelmora
