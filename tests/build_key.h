#pragma once

// The scramble key as the build was configured, decoded from the hex spelling
// that CMake passes in (KELMORA_TEST_KEY_HEX) rather than taken from the
// code's own array: the tests and the fuzzer decode the output with it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#ifndef KELMORA_TEST_KEY_HEX
#error "KELMORA_TEST_KEY_HEX must hold the scramble key as hex digits"
#endif

namespace kelmora::test {

inline constexpr std::size_t kBuildKeyLength = 39;

// Evaluated while compiling: a spelling that is not 78 hex digits stops the
// build.
consteval std::array<std::uint8_t, kBuildKeyLength> KeyFromHex(std::string_view hex) {
  if (hex.size() != 2 * kBuildKeyLength) throw std::invalid_argument("the key has 39 bytes");
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    throw std::invalid_argument("KELMORA_TEST_KEY_HEX is not hex");
  };
  std::array<std::uint8_t, kBuildKeyLength> key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  }
  return key;
}

inline constexpr std::array<std::uint8_t, kBuildKeyLength> kBuildKey =
    KeyFromHex(KELMORA_TEST_KEY_HEX);

}  // namespace kelmora::test
