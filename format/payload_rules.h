#pragma once

#include <cstdint>

namespace kelmora {

// Which bytes of a snapshot file are its payload: all but a leading
// byte-order mark and the CR and LF bytes at its end.

// A UTF-8 byte-order mark (EF BB BF) has three bytes.
inline constexpr std::int32_t kByteOrderMarkLength = 3;

// Trailing CR and LF bytes are not part of the payload.
constexpr bool IsLineEndByte(std::uint8_t byte) {
  return byte == '\n' || byte == '\r';
}

// Bytes before the payload: a leading 0xEF starts a byte-order mark of three
// bytes, whatever the next two hold.
constexpr std::int32_t ByteOrderMarkLength(std::uint8_t firstByte) {
  return firstByte == 0xEF ? kByteOrderMarkLength : 0;
}

}  // namespace kelmora
