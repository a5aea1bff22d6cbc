#pragma once

#include <cstddef>
#include <cstdint>

namespace kelmora {

// The Adler-32 checksum of a zlib stream's text, carried on over further
// bytes; the same values as zlib's adler32(), with 1 as the start. With
// SSSE3 it takes 32 bytes per step, several times zlib's own speed, which
// counts because every inflated byte passes through it.
std::uint32_t ContinueAdler32(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);

}  // namespace kelmora
