#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelmora {

inline constexpr std::size_t kScrambleKeyLength = 39;

// The additive key, fixed when the tool is built (KELMORA_SCRAMBLE_KEY). The
// encoder adds key byte i mod 39 to payload byte i, modulo 256, and the
// decoder subtracts it again: only a decoder that holds the same bytes can
// read the output.
// The programs use that key; the library takes any key from its caller.
using ScrambleKeyBytes = std::array<std::uint8_t, kScrambleKeyLength>;
extern const ScrambleKeyBytes ScrambleKey;

// The key written out over Length bytes, starting again after every 39, so
// that a loop adding or subtracting it reads its key bytes from one straight
// line of memory, as it reads the payload.
template <std::size_t Length>
std::array<std::uint8_t, Length> RepeatedScrambleKey(const ScrambleKeyBytes& key) {
  std::array<std::uint8_t, Length> repeated{};
  for (std::size_t i = 0; i < Length; ++i) repeated[i] = key[i % kScrambleKeyLength];
  return repeated;
}

}  // namespace kelmora
