#pragma once

#include <cstddef>

namespace kelmora {

// The payload is written as standard Base64: each group of three bytes
// becomes four characters, character i of the alphabet standing for the
// 6-bit value i, and a short last group is filled up with "=".
inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A line feed (LF only) follows every 15th group, so a full line holds 60
// characters, the Base64 of 45 payload bytes.
inline constexpr std::size_t kBase64GroupsPerLine = 15;
inline constexpr std::size_t kBase64BytesPerLine = 3 * kBase64GroupsPerLine;
inline constexpr std::size_t kBase64LineLength = 4 * kBase64GroupsPerLine;

}  // namespace kelmora
