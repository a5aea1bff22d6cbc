#pragma once

#include "base/text.h"
#include "core/memory_stream.h"

namespace kelmora {

// The whole text as one zlib stream appended to output.
void CompressText(MemoryStream& text, MemoryStream& output);

}  // namespace kelmora
