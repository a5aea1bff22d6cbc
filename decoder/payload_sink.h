#pragma once

#include <cstddef>
#include <cstdint>

namespace kelmora {

// Takes the decoded payload piece by piece, in order. A failure it raises
// ends the decoding.
class PayloadSink {
 public:
  virtual ~PayloadSink() = default;
  virtual void Accept(const std::uint8_t* bytes, std::size_t count) = 0;
};

// Takes the inflated text piece by piece, in order.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void AcceptText(const std::uint8_t* bytes, std::size_t count) = 0;
};

}  // namespace kelmora
