#include "encoder/payload.h"

#include "core/messages.h"

namespace kelmora {

std::int32_t FindPayloadEnd(MemoryStream& stream) {
  const std::uint8_t* data = stream.Data();
  std::int32_t end = stream.Size();
  while (end > 0 && IsLineEndByte(data[end - 1])) --end;
  // Nothing but line ends: the walk would have to read before the first byte.
  if (end == 0) throw MakeReadError();
  stream.SetPosition(end);
  return end;
}

void SkipByteOrderMark(MemoryStream& stream) {
  stream.SetPosition(0);
  std::uint8_t first = 0;
  stream.ReadExact(&first, 1);
  const std::int32_t markLength = ByteOrderMarkLength(first);
  if (markLength > 0) {
    std::uint8_t skipped[kByteOrderMarkLength - 1];
    stream.ReadExact(skipped, markLength - 1);
  } else {
    stream.SetPosition(0);
  }
}

}  // namespace kelmora
