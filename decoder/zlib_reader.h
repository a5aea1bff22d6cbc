#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "decoder/payload_sink.h"

namespace kelmora {

// Reads one zlib stream fed in pieces of any size and hands its inflated text
// on. Strict: the header must name deflate with a 32 KiB window and no preset
// dictionary, the Adler-32 trailer must match, and nothing may follow it.
// Every fault is raised as EZDecompressionError naming its byte offset.
class ZlibReader {
 public:
  // Inflated text is handed on in pieces of at most this size.
  static constexpr std::size_t kTextBufferSize = std::size_t{128} << 10;

  explicit ZlibReader(TextSink& text);
  ~ZlibReader();
  ZlibReader(const ZlibReader&) = delete;
  ZlibReader& operator=(const ZlibReader&) = delete;

  void Feed(const std::uint8_t* bytes, std::size_t count);
  // Raises when the input ended before the stream's last trailer byte.
  void Finish();

  std::uint64_t BytesRead() const { return offset_; }
  std::uint64_t TextSize() const { return textSize_; }

 private:
  enum class Part { Header, Body, Trailer, Done };

  void TakeHeaderByte(std::uint8_t byte);
  std::size_t Inflate(const std::uint8_t* bytes, std::size_t count);
  void TakeTrailerByte(std::uint8_t byte);

  TextSink& text_;
  Part part_ = Part::Header;
  std::uint64_t offset_ = 0;  // bytes of the file taken so far
  std::uint64_t textSize_ = 0;
  std::uint32_t adler_ = 1;             // Adler-32 of the text so far
  std::array<std::uint8_t, 4> held_{};  // header or trailer bytes so far
  std::size_t heldCount_ = 0;
  z_stream zlib_{};
  bool zlibActive_ = false;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace kelmora
