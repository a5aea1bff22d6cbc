#pragma once

#include <cstdint>

namespace kelmora {

// The most bytes the encoder holds of a snapshot in any one form, the file it
// loads as well as the Base64 text it writes. Each is held whole in one
// buffer whose size counts in signed 32 bits and grows in blocks of 8,192
// bytes: 2^31 - 8,192 is the largest whole number of blocks below 2^31. So a
// longer text was not written by the encoder, and a longer source was never
// encoded by it.
inline constexpr std::int32_t kLargestText = 2'147'475'456;

}  // namespace kelmora
