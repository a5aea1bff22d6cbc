#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory_stream.h"

namespace kelmora {

// Length of the Base64 text of n payload bytes: 4 characters per 3-byte
// group, a line feed after every 15th group, one final line feed.
std::uint64_t Base64LinesLength(std::uint64_t payloadSize);

// Writes the Base64 text of the n bytes at in to out, which has room for
// Base64LinesLength(n) bytes. Lines hold 60 characters; a line feed that
// falls after a short last group comes before its "=" padding.
void EncodeBase64LinesInto(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

// The Base64 text of the whole payload stream, appended to the empty text
// stream; threads as platform::ShareWork takes it.
void EncodeBase64Lines(MemoryStream& payload, MemoryStream& text, unsigned threads);

}  // namespace kelmora
