#pragma once

#include <cstdint>
#include <optional>

#include "base/text.h"
#include "core/exceptions.h"

namespace kelmora {

// What a decoding failure found, for callers that act on it instead of
// showing its message (the library's codes).
enum class DecodeFault : std::uint8_t {
  // The zlib stream.
  WrongMethod,
  WrongWindow,
  HeaderCheck,
  PresetDictionary,
  DamagedDeflate,
  Checksum,
  StreamEndsEarly,
  BytesAfterStream,
  TextTooLong,
  // The Base64 text.
  InvalidCharacter,
  CarriageReturn,
  MisplacedPadding,
  FillBits,
  LineLength,
  LineTooLong,
  PaddingLine,
  MissingFinalLineFeed,
  TextAfterEnd,
  // The comparison with a source.
  PayloadDiffers,
  PayloadLength,
  SourceWithoutPayload,
  SourceTooLong,
};

// Where it was found: a byte offset (in the .zlib file, or in the payload
// for a difference), or a line and a column of the inflated text counted
// from 1, 0 where the failure names none.
struct FaultPlace {
  std::optional<std::uint64_t> offset;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// The fault and its place, carried by each decoding failure beside its text.
class DecodeFailureDetails {
 public:
  DecodeFailureDetails(DecodeFault fault, FaultPlace place) : fault_(fault), place_(place) {}
  DecodeFault Fault() const noexcept { return fault_; }
  const FaultPlace& Place() const noexcept { return place_; }

 private:
  DecodeFault fault_;
  FaultPlace place_;
};

// A .zlib file that is not one intact zlib stream.
class EZDecompressionError : public EZLibError, public DecodeFailureDetails {
 public:
  EZDecompressionError(Text message, DecodeFault fault, FaultPlace place)
      : EZLibError(std::move(message)), DecodeFailureDetails(fault, place) {}
  const char* ClassName() const noexcept override { return "EZDecompressionError"; }
};

// Inflated text that is not laid out exactly as the encoder writes it.
class EBase64Error : public Exception, public DecodeFailureDetails {
 public:
  EBase64Error(Text message, DecodeFault fault, FaultPlace place)
      : Exception(std::move(message)), DecodeFailureDetails(fault, place) {}
  const char* ClassName() const noexcept override { return "EBase64Error"; }
};

// A decoded payload that is not the payload of the source it is checked
// against.
class EPayloadMismatch : public Exception, public DecodeFailureDetails {
 public:
  EPayloadMismatch(Text message, DecodeFault fault, FaultPlace place = {})
      : Exception(std::move(message)), DecodeFailureDetails(fault, place) {}
  const char* ClassName() const noexcept override { return "EPayloadMismatch"; }
};

// Byte offsets count from 0 in the .zlib file; lines and columns count from 1
// in the inflated text.
EZDecompressionError MakeWrongMethodError(int method);
EZDecompressionError MakeWrongWindowError(int windowInfo);
EZDecompressionError MakeHeaderCheckError();
EZDecompressionError MakePresetDictionaryError();
EZDecompressionError MakeDamagedDeflateError(std::uint64_t offset, const char* zlibText);
EZDecompressionError MakeChecksumError(std::uint64_t offset, std::uint32_t stored,
                                       std::uint32_t computed);
EZDecompressionError MakeStreamEndsEarlyError(std::uint64_t offset);
EZDecompressionError MakeBytesAfterStreamError(std::uint64_t offset);
EZDecompressionError MakeTextTooLongError(std::uint64_t offset);

EBase64Error MakeInvalidCharacterError(std::uint64_t line, std::uint64_t column,
                                       std::uint8_t character);
EBase64Error MakeCarriageReturnError(std::uint64_t line, std::uint64_t column);
EBase64Error MakeMisplacedPaddingError(std::uint64_t line, std::uint64_t column);
EBase64Error MakeFillBitsError(std::uint64_t line, std::uint64_t column);
EBase64Error MakeLineLengthError(std::uint64_t line, std::uint64_t length);
EBase64Error MakeLineTooLongError(std::uint64_t line);
EBase64Error MakePaddingLineError(std::uint64_t line, int paddingCount);
EBase64Error MakeMissingFinalLineFeedError(std::uint64_t line);
EBase64Error MakeTextAfterEndError(std::uint64_t line);

EPayloadMismatch MakePayloadDifferenceError(std::uint64_t offset);
EPayloadMismatch MakePayloadLengthError(std::uint64_t fileLength, std::uint64_t sourceLength);
EPayloadMismatch MakeSourceWithoutPayloadError();
// A source longer than KelmoraEnc loads: also what ends the reading of one
// that never ends (a device, a FIFO).
EPayloadMismatch MakeSourceTooLongError(std::uint64_t limit);

}  // namespace kelmora
