#pragma once

#include <cstdint>

#include "base/text.h"
#include "core/memory_stream.h"
#include "format/payload_rules.h"

namespace kelmora {

// One past the last byte that is neither CR nor LF. Trailing CR/LF are not
// part of the payload; a stream made of nothing else raises EReadError.
std::int32_t FindPayloadEnd(MemoryStream& stream);

// Leaves the position at the payload start: 3 after a leading 0xEF (a UTF-8
// byte-order mark, whatever its next two bytes hold), else 0.
void SkipByteOrderMark(MemoryStream& stream);

}  // namespace kelmora
