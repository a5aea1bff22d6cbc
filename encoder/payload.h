#pragma once

#include <cstdint>

#include "base/text.h"
#include "core/memory_stream.h"

namespace kelmora {

// Trailing CR and LF bytes are not part of the payload.
constexpr bool IsLineEndByte(std::uint8_t byte) {
  return byte == '\n' || byte == '\r';
}

// Bytes before the payload: a leading 0xEF starts a UTF-8 byte-order mark of
// three bytes, whatever the next two hold.
constexpr std::int32_t ByteOrderMarkLength(std::uint8_t firstByte) {
  return firstByte == 0xEF ? 3 : 0;
}

// Loads every byte of the file at path into the empty stream.
void LoadInputFile(const Text& path, MemoryStream& stream);

// One past the last byte that is neither CR nor LF. Trailing CR/LF are not
// part of the payload; a stream made of nothing else raises EReadError.
std::int32_t FindPayloadEnd(MemoryStream& stream);

// Leaves the position at the payload start: 3 after a leading 0xEF (a UTF-8
// byte-order mark, whatever its next two bytes hold), else 0.
void SkipByteOrderMark(MemoryStream& stream);

}  // namespace kelmora
