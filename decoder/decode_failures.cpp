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

}  // namespace

EZDecompressionError MakeWrongMethodError(int method) {
  return EZDecompressionError(u"Keine zlib-Daten: Kompressionsmethode " + DecimalText(method) +
                                  u" statt 8 (Deflate)" + AtOffset(0),
                              DecodeFault::WrongMethod, FaultPlace{0});
}

EZDecompressionError MakeWrongWindowError(int windowInfo) {
  return EZDecompressionError(u"Keine zlib-Daten: Fenstergröße 2^" + DecimalText(windowInfo + 8) +
                                  u" statt 2^15 Bytes" + AtOffset(0),
                              DecodeFault::WrongWindow, FaultPlace{0});
}

EZDecompressionError MakeHeaderCheckError() {
  return EZDecompressionError(u"Keine zlib-Daten: Prüfbits des Kopfes falsch" + AtOffset(1),
                              DecodeFault::HeaderCheck, FaultPlace{1});
}

EZDecompressionError MakePresetDictionaryError() {
  return EZDecompressionError(
      u"Keine zlib-Daten: verlangt ein voreingestelltes Wörterbuch" + AtOffset(1),
      DecodeFault::PresetDictionary, FaultPlace{1});
}

EZDecompressionError MakeDamagedDeflateError(std::uint64_t offset, const char* zlibText) {
  Text text = u"Deflate-Daten beschädigt" + AtOffset(offset);
  if (zlibText != nullptr && *zlibText != '\0') text += u" (" + AsciiText(zlibText) + u")";
  return EZDecompressionError(text, DecodeFault::DamagedDeflate, FaultPlace{offset});
}

EZDecompressionError MakeChecksumError(std::uint64_t offset, std::uint32_t stored,
                                       std::uint32_t computed) {
  return EZDecompressionError(u"Adler-32-Prüfsumme falsch" + AtOffset(offset) + u": gespeichert " +
                                  Hex(stored, 8) + u", berechnet " + Hex(computed, 8),
                              DecodeFault::Checksum, FaultPlace{offset});
}

EZDecompressionError MakeStreamEndsEarlyError(std::uint64_t offset) {
  return EZDecompressionError(u"zlib-Daten enden vorzeitig" + AtOffset(offset),
                              DecodeFault::StreamEndsEarly, FaultPlace{offset});
}

EZDecompressionError MakeBytesAfterStreamError(std::uint64_t offset) {
  return EZDecompressionError(u"Weitere Daten nach dem Ende der zlib-Daten" + AtOffset(offset),
                              DecodeFault::BytesAfterStream, FaultPlace{offset});
}

EZDecompressionError MakeTextTooLongError(std::uint64_t offset) {
  return EZDecompressionError(
      u"Entpackter Text länger als " + Number(kLargestText) + u" Bytes" + AtOffset(offset),
      DecodeFault::TextTooLong, FaultPlace{offset});
}

EBase64Error MakeInvalidCharacterError(std::uint64_t line, std::uint64_t column,
                                       std::uint8_t character) {
  return EBase64Error(u"Ungültiges Zeichen " + Hex(character, 2) + AtPlace(line, column),
                      DecodeFault::InvalidCharacter, FaultPlace{std::nullopt, line, column});
}

EBase64Error MakeCarriageReturnError(std::uint64_t line, std::uint64_t column) {
  return EBase64Error(u"Wagenrücklauf (CR)" + AtPlace(line, column), DecodeFault::CarriageReturn,
                      FaultPlace{std::nullopt, line, column});
}

EBase64Error MakeMisplacedPaddingError(std::uint64_t line, std::uint64_t column) {
  return EBase64Error(u"Füllzeichen \"=\" an falscher Stelle" + AtPlace(line, column),
                      DecodeFault::MisplacedPadding, FaultPlace{std::nullopt, line, column});
}

EBase64Error MakeFillBitsError(std::uint64_t line, std::uint64_t column) {
  return EBase64Error(u"Füllbits ungleich null" + AtPlace(line, column), DecodeFault::FillBits,
                      FaultPlace{std::nullopt, line, column});
}

EBase64Error MakeLineLengthError(std::uint64_t line, std::uint64_t length) {
  return EBase64Error(
      u"Zeile " + Number(line) + u" hat die falsche Länge (" + Number(length) + u" Zeichen)",
      DecodeFault::LineLength, FaultPlace{std::nullopt, line, 0});
}

EBase64Error MakeLineTooLongError(std::uint64_t line) {
  return EBase64Error(u"Zeile " + Number(line) + u" ist länger als 60 Zeichen",
                      DecodeFault::LineTooLong, FaultPlace{std::nullopt, line, 0});
}

EBase64Error MakePaddingLineError(std::uint64_t line, int paddingCount) {
  return EBase64Error(u"Zeile " + Number(line) + u" muss aus genau " + DecimalText(paddingCount) +
                          u" Füllzeichen \"=\" bestehen",
                      DecodeFault::PaddingLine, FaultPlace{std::nullopt, line, 0});
}

EBase64Error MakeMissingFinalLineFeedError(std::uint64_t line) {
  return EBase64Error(u"Zeilenvorschub am Ende fehlt (Zeile " + Number(line) + u")",
                      DecodeFault::MissingFinalLineFeed, FaultPlace{std::nullopt, line, 0});
}

EBase64Error MakeTextAfterEndError(std::uint64_t line) {
  return EBase64Error(u"Text nach der letzten Zeile (Zeile " + Number(line) + u")",
                      DecodeFault::TextAfterEnd, FaultPlace{std::nullopt, line, 0});
}

EPayloadMismatch MakePayloadDifferenceError(std::uint64_t offset) {
  return EPayloadMismatch(u"Die Nutzdaten unterscheiden sich ab Offset " + Number(offset),
                          DecodeFault::PayloadDiffers, FaultPlace{offset});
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
