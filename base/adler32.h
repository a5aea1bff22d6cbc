#pragma once

#include <cstddef>
#include <cstdint>

namespace kelmora {

// The checksum that ends a zlib stream (RFC 1950), continued over count more
// bytes from the checksum of what came before; a stream starts at 1.
// Computed on wide lanes, several times as fast as zlib's own loop, with the
// same result.
std::uint32_t ContinueAdler32(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);

}  // namespace kelmora
