#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelmora {

inline constexpr std::size_t kScrambleKeyLength = 39;

// The additive key, fixed when the tool is built (KELMORA_SCRAMBLE_KEY). Only
// a decoder that holds the same bytes can read the output.
extern const std::array<std::uint8_t, kScrambleKeyLength> ScrambleKey;

}  // namespace kelmora
