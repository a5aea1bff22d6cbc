#pragma once

// The random part of the names a save gives its files (the new file, the
// spool, the backup), the same on every system: another user who shares the
// folder cannot make such a name in advance.

#include <array>
#include <cstdint>
#include <string>

namespace kelmora::platform {

// A name that exists already is another user's or an earlier run's; a few
// new draws are plenty, as a clash of 80 random bits does not happen by chance.
constexpr int kFreshNameAttempts = 16;

// Words from the system's random source that one name takes.
using RandomWords = std::array<std::uint32_t, 4>;

// 16 letters and digits, four from each word: 36^4 > 2^20, so each character
// group keeps 20 of the word's bits, 80 in all.
template <typename Char>
std::basic_string<Char> FreshNamePart(const RandomWords& words) {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::basic_string<Char> part;
  for (std::uint32_t bits : words) {
    for (int i = 0; i < 4; ++i, bits /= 36) part.push_back(static_cast<Char>(kDigits[bits % 36]));
  }
  return part;
}

}  // namespace kelmora::platform
