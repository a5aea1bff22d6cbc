#pragma once

#include <algorithm>
#include <cstdint>

#include "format/scramble_key.h"

namespace kelmora::api {

// The caller's KELMORA_KEY_LENGTH bytes.
inline ScrambleKeyBytes KeyFrom(const std::uint8_t* key) {
  ScrambleKeyBytes bytes{};
  std::copy_n(key, bytes.size(), bytes.begin());
  return bytes;
}

}  // namespace kelmora::api
