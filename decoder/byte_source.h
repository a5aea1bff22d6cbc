#pragma once

#include <cstddef>
#include <cstdint>

namespace kelmora {

// Bytes read front to back, piece by piece.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to capacity bytes; 0 only at the end.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t capacity) = 0;
};

}  // namespace kelmora
