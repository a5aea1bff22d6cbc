#pragma once

#include "base/text.h"
#include "core/memory_stream.h"

namespace kelmora {

// Loads every byte of the file at path into the empty stream.
void LoadInputFile(const Text& path, MemoryStream& stream);

}  // namespace kelmora
