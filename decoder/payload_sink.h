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

// Keeps nothing: for a check that only needs the verdict.
class DiscardingSink : public PayloadSink {
 public:
  void Accept(const std::uint8_t*, std::size_t) override {}
};

// Takes the inflated text piece by piece, in order.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void AcceptText(const std::uint8_t* bytes, std::size_t count) = 0;
};

}  // namespace kelmora
