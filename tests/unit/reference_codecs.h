#pragma once

// Decoders and checksums written independently of the code under test, to
// check its output against.

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelmora::test {

inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Plain RFC 4648 Base64, no line breaks.
inline std::string Base64Encode(const std::vector<std::uint8_t>& data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t g = data.size() - i < 3 ? data.size() - i : 3;
    std::uint32_t v = std::uint32_t{data[i]} << 16;
    if (g > 1) v |= std::uint32_t{data[i + 1]} << 8;
    if (g > 2) v |= data[i + 2];
    for (std::size_t j = 0; j < 4; ++j) {
      out += j <= g ? kBase64Alphabet[(v >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return out;
}

// Decodes Base64 up to its padding; any other character is an error.
inline std::vector<std::uint8_t> Base64Decode(const std::string& text) {
  const std::string alphabet(kBase64Alphabet);
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t value = alphabet.find(c);
    if (value == std::string::npos) throw std::invalid_argument("not Base64");
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

inline std::uint32_t Adler32(const std::vector<std::uint8_t>& data) {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// zlib's decoder, which checks the header and the Adler-32 trailer itself.
// Exactly one complete zlib stream is accepted.
inline std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& compressed) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit");
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> chunk(1 << 16);
  // A copy: without ZLIB_CONST, which not every test defines, zlib takes its
  // input through a pointer to non-const.
  std::vector<std::uint8_t> input = compressed;
  z.next_in = input.data();
  z.avail_in = static_cast<uInt>(input.size());
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk.data(), z.next_out);
  }
  const uInt left = z.avail_in;
  inflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("inflate: " + std::to_string(result));
  if (left != 0) throw std::runtime_error("bytes after the zlib stream");
  return out;
}

}  // namespace kelmora::test
