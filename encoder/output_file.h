#pragma once

#include "base/text.h"
#include "core/memory_stream.h"

namespace kelmora {

// Replaces the file at path with the stream's whole content. An existing file
// is never truncated first: it keeps its content unless the new one has
// reached the disk. Returns the path of a backup of the old file that an
// earlier, killed save left (the save leaves it as it is), or empty.
Text SaveStreamToFile(const MemoryStream& stream, const Text& path);

}  // namespace kelmora
