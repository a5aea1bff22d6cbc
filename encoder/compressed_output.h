#pragma once

#include "core/memory_stream.h"
#include "core/text.h"

namespace kelmora {

// Compresses the whole text into one zlib stream in the empty output stream,
// empties the text stream and saves the output as the file at outputPath.
void CompressAndSave(MemoryStream& text, MemoryStream& output, const Text& outputPath);

// The compressing half of CompressAndSave: the whole text as one zlib stream
// appended to output.
void CompressText(MemoryStream& text, MemoryStream& output);

// Replaces the file at path with the stream's whole content. An existing file
// is never truncated first: it keeps its content unless the new one has
// reached the disk.
void SaveStreamToFile(const MemoryStream& stream, const Text& path);

}  // namespace kelmora
