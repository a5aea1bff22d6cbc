#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory_stream.h"
#include "format/scramble_key.h"

namespace kelmora {

// Adds the key to count bytes, the first of which takes key byte 0; sums wrap
// modulo 256. in and out may be the same buffer.
void ScrambleBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                   const ScrambleKeyBytes& key = ScrambleKey);

// The payload from source's position up to payloadEnd, scrambled, appended to
// the empty target. An empty payload leaves target empty.
// threads as platform::ShareWork takes it.
void ScramblePayload(MemoryStream& source, std::int32_t payloadEnd, MemoryStream& target,
                     const ScrambleKeyBytes& key, unsigned threads);

}  // namespace kelmora
