#pragma once

#include "base/text.h"
#include "core/memory_stream.h"

namespace kelmora {

// The whole text as one zlib stream appended to output.
void CompressText(MemoryStream& text, MemoryStream& output);

// Replaces the file at path with the stream's whole content. An existing file
// is never truncated first: it keeps its content unless the new one has
// reached the disk.
void SaveStreamToFile(const MemoryStream& stream, const Text& path);

}  // namespace kelmora
