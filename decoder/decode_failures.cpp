#include "decoder/decode_failures.h"

#include "format/largest_text.h"

namespace kelmora {

namespace {

Text Number(std::uint64_t value) {
  return DecimalText(static_cast<std::int64_t>(value));
}

Text Hex(std::uint64_t value, int digits) {
  Text text = u"0x";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    text += u"0123456789ABCDEF"[(value >> shift) & 15];
  }
  return text;
}

Text AtOffset(std::uint64_t offset) {
  return u" bei Byte-Offset " + Number(offset);
}

Text AtPlace(std::uint64_t line, std::uint64_t column) {
  return u" in Zeile " + Number(line) + u", Spalte " + Number(column);
}

// The same places, for callers that act on them.
FaultPlace Byte(std::uint64_t offset) {
  return FaultPlace{offset};
}

FaultPlace InText(std::uint64_t line, std::uint64_t column = 0) {
  return FaultPlace{std::nullopt, line, column};
}

}  // namespace

EZDecompressionError MakeWrongMethodError(int method) {
  return EZDecompressionError(u"Keine zlib-Daten: Kompressionsmethode " + DecimalText(method) +
                                  u" statt 8 (Deflate)" + AtOffset(0),
                              DecodeFault::WrongMethod, Byte(0));
}

EZDecompressionError MakeWrongWindowError(int windowInfo) {
  return EZDecompressionError(u"Keine zlib-Daten: Fenstergröße 2^" + DecimalText(windowInfo + 8) +
                                  u" statt 2^15 Bytes" + AtOffset(0),
                              DecodeFault::WrongWindow, Byte(0));
}

EZDecompressionError MakeHeaderCheckError() {
  return EZDecompressionError(u"Keine zlib-Daten: Prüfbits des Kopfes falsch" + AtOffset(1),
                              DecodeFault::HeaderCheck, Byte(1));
}

EZDecompressionError MakePresetDictionaryError() {
  return EZDecompressionError(
      u"Keine zlib-Daten: verlangt ein voreingestelltes Wörterbuch" + AtOffset(1),
      DecodeFault::PresetDictionary, Byte(1));
}

EZDecompressionError MakeDamagedDeflateError(std::uint64_t offset, const char* zlibText) {
  Text text = u"Deflate-Daten beschädigt" + AtOffset(offset);
  if (zlibText != nullptr && *zlibText != '\0') text += u" (" + AsciiText(zlibText) + u")";
  return EZDecompressionError(text, DecodeFault::DamagedDeflate, Byte(offset));
}

EZDecompressionError MakeChecksumError(std::uint64_t offset, std::uint32_t stored,
                                       std::uint32_t computed) {
  return EZDecompressionError(u"Adler-32-Prüfsumme falsch" + AtOffset(offset) + u": gespeichert " +
                                  Hex(stored, 8) + u", berechnet " + Hex(computed, 8),
                              DecodeFault::Checksum, Byte(offset));
}

EZDecompressionError MakeStreamEndsEarlyError(std::uint64_t offset) {
  return EZDecompressionError(u"zlib-Daten enden vorzeitig" + AtOffset(offset),
                              DecodeFault::StreamEndsEarly, Byte(offset));
}

EZDecompressionError MakeBytesAfterStreamError(std::uint64_t offset) {
  return EZDecompressionError(u"Weitere Daten nach dem Ende der zlib-Daten" + AtOffset(offset),
                              DecodeFault::BytesAfterStream, Byte(offset));
}

EZDecompressionError MakeTextTooLongError(std::uint64_t offset) {
  return EZDecompressionError(
      u"Entpackter Text länger als " + Number(kLargestText) + u" Bytes" + AtOffset(offset),
      DecodeFault::TextTooLong, Byte(offset));
}

EBase64Error MakeInvalidCharacterError(std::uint64_t line, std::uint64_t column,
                                       std::uint8_t character) {
  return EBase64Error(u"Ungültiges Zeichen " + Hex(character, 2) + AtPlace(line, column),
                      DecodeFault::InvalidCharacter, InText(line, column));
}

EBase64Error MakeCarriageReturnError(std::uint64_t line, std::uint64_t column) {
  return EBase64Error(u"Wagenrücklauf (CR)" + AtPlace(line, column), DecodeFault::CarriageReturn,
                      InText(line, column));
}

EBase64Error MakeMisplacedPaddingError(std::uint64_t line, std::uint64_t column) {
  return EBase64Error(u"Füllzeichen \"=\" an falscher Stelle" + AtPlace(line, column),
                      DecodeFault::MisplacedPadding, InText(line, column));
}

EBase64Error MakeFillBitsError(std::uint64_t line, std::uint64_t column) {
  return EBase64Error(u"Füllbits ungleich null" + AtPlace(line, column), DecodeFault::FillBits,
                      InText(line, column));
}

EBase64Error MakeLineLengthError(std::uint64_t line, std::uint64_t length) {
  return EBase64Error(
      u"Zeile " + Number(line) + u" hat die falsche Länge (" + Number(length) + u" Zeichen)",
      DecodeFault::LineLength, InText(line));
}

EBase64Error MakeLineTooLongError(std::uint64_t line) {
  return EBase64Error(u"Zeile " + Number(line) + u" ist länger als 60 Zeichen",
                      DecodeFault::LineTooLong, InText(line));
}

EBase64Error MakePaddingLineError(std::uint64_t line, int paddingCount) {
  return EBase64Error(u"Zeile " + Number(line) + u" muss aus genau " + DecimalText(paddingCount) +
                          u" Füllzeichen \"=\" bestehen",
                      DecodeFault::PaddingLine, InText(line));
}

EBase64Error MakeMissingFinalLineFeedError(std::uint64_t line) {
  return EBase64Error(u"Zeilenvorschub am Ende fehlt (Zeile " + Number(line) + u")",
                      DecodeFault::MissingFinalLineFeed, InText(line));
}

EBase64Error MakeTextAfterEndError(std::uint64_t line) {
  return EBase64Error(u"Text nach der letzten Zeile (Zeile " + Number(line) + u")",
                      DecodeFault::TextAfterEnd, InText(line));
}

EPayloadMismatch MakePayloadDifferenceError(std::uint64_t offset) {
  return EPayloadMismatch(u"Die Nutzdaten unterscheiden sich ab Offset " + Number(offset),
                          DecodeFault::PayloadDiffers, Byte(offset));
}

EPayloadMismatch MakePayloadLengthError(std::uint64_t fileLength, std::uint64_t sourceLength) {
  return EPayloadMismatch(u"Die Nutzdaten sind verschieden lang: " + Number(fileLength) +
                              u" Bytes in der Datei, " + Number(sourceLength) +
                              u" Bytes in der Quelle",
                          DecodeFault::PayloadLength);
}

EPayloadMismatch MakeSourceTooLongError(std::uint64_t limit) {
  return EPayloadMismatch(
      u"Die Quelle ist länger als " + Number(limit) + u" Bytes; KelmoraEnc kodiert sie nicht",
      DecodeFault::SourceTooLong);
}

EPayloadMismatch MakeSourceWithoutPayloadError() {
  return EPayloadMismatch(
      u"Die Quelle enthält nur Zeilenenden oder eine unvollständige Bytereihenfolge-Marke; "
      u"KelmoraEnc kodiert sie nicht",
      DecodeFault::SourceWithoutPayload);
}

}  // namespace kelmora
