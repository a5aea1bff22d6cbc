#pragma once

// Every failure the library answers with a code, once. Everything else is
// made from this table: the public enum kelmora_code in the library's header
// (written at configure time, lib/CMakeLists.txt), the codes' names, the
// decoder's DecodeFault, the text and class of each decoding failure, and
// the maps between failures and codes. A new code is one new row; the value
// of a code that was released never changes.
//
// Three kinds of rows:
//   CALLER(name, value, "class")  a failure the library's entry points find
//       themselves (a misuse, a callback that stopped); they write its line.
//   RAISED(name, value, Class)    a failure of the engines below, raised as
//       the C++ class Class or one derived from it. A class stands before
//       its bases: the first row whose class the failure is answers.
//   FAULT(name, value, Class, Kind, text)  what decoding or checking finds:
//       DecodeFault::Kind, raised as Class, with a line made from text.
//       {offset}, {line} and {column} stand for the fault's place, each {}
//       for the next argument its maker is given.
//
// The rows are read by CMake too: each row on one line, its name and value
// first, and nothing else here written like a row.

// clang-format off
#define KELMORA_FAILURE_TABLE(CALLER, RAISED, FAULT) \
  /* The caller's side. */ \
  CALLER(KELMORA_OK, 0, "") \
  CALLER(KELMORA_ERR_ARGUMENT, 1, "EArgumentError") \
  RAISED(KELMORA_ERR_OUT_OF_MEMORY, 2, EOutOfMemory) \
  CALLER(KELMORA_ERR_CALLBACK, 3, "ECallbackError") \
  CALLER(KELMORA_ERR_INTERNAL, 4, "Exception") \
  /* Encoding: empty or nothing but CR/LF (read past its end), a text beyond the largest. */ \
  RAISED(KELMORA_ERR_NO_PAYLOAD, 10, EReadError) \
  RAISED(KELMORA_ERR_TOO_LARGE, 11, EStreamError) \
  RAISED(KELMORA_ERR_COMPRESSION, 12, EZCompressionError) \
  /* The zlib stream. */ \
  FAULT(KELMORA_ERR_WRONG_METHOD, 20, EZDecompressionError, WrongMethod, u"Keine zlib-Daten: Kompressionsmethode {} statt 8 (Deflate) bei Byte-Offset {offset}") \
  FAULT(KELMORA_ERR_WRONG_WINDOW, 21, EZDecompressionError, WrongWindow, u"Keine zlib-Daten: Fenstergröße 2^{} statt 2^15 Bytes bei Byte-Offset {offset}") \
  FAULT(KELMORA_ERR_HEADER_CHECK, 22, EZDecompressionError, HeaderCheck, u"Keine zlib-Daten: Prüfbits des Kopfes falsch bei Byte-Offset {offset}") \
  FAULT(KELMORA_ERR_PRESET_DICTIONARY, 23, EZDecompressionError, PresetDictionary, u"Keine zlib-Daten: verlangt ein voreingestelltes Wörterbuch bei Byte-Offset {offset}") \
  FAULT(KELMORA_ERR_DAMAGED_DEFLATE, 24, EZDecompressionError, DamagedDeflate, u"Deflate-Daten beschädigt bei Byte-Offset {offset}{}") \
  FAULT(KELMORA_ERR_CHECKSUM, 25, EZDecompressionError, Checksum, u"Adler-32-Prüfsumme falsch bei Byte-Offset {offset}: gespeichert {}, berechnet {}") \
  FAULT(KELMORA_ERR_STREAM_ENDS_EARLY, 26, EZDecompressionError, StreamEndsEarly, u"zlib-Daten enden vorzeitig bei Byte-Offset {offset}") \
  FAULT(KELMORA_ERR_BYTES_AFTER_STREAM, 27, EZDecompressionError, BytesAfterStream, u"Weitere Daten nach dem Ende der zlib-Daten bei Byte-Offset {offset}") \
  FAULT(KELMORA_ERR_TEXT_TOO_LONG, 28, EZDecompressionError, TextTooLong, u"Entpackter Text länger als {} Bytes bei Byte-Offset {offset}") \
  /* The Base64 text. */ \
  FAULT(KELMORA_ERR_INVALID_CHARACTER, 40, EBase64Error, InvalidCharacter, u"Ungültiges Zeichen {} in Zeile {line}, Spalte {column}") \
  FAULT(KELMORA_ERR_CARRIAGE_RETURN, 41, EBase64Error, CarriageReturn, u"Wagenrücklauf (CR) in Zeile {line}, Spalte {column}") \
  FAULT(KELMORA_ERR_MISPLACED_PADDING, 42, EBase64Error, MisplacedPadding, u"Füllzeichen \"=\" an falscher Stelle in Zeile {line}, Spalte {column}") \
  FAULT(KELMORA_ERR_FILL_BITS, 43, EBase64Error, FillBits, u"Füllbits ungleich null in Zeile {line}, Spalte {column}") \
  FAULT(KELMORA_ERR_LINE_LENGTH, 44, EBase64Error, LineLength, u"Zeile {line} hat die falsche Länge ({} Zeichen)") \
  FAULT(KELMORA_ERR_LINE_TOO_LONG, 45, EBase64Error, LineTooLong, u"Zeile {line} ist länger als 60 Zeichen") \
  FAULT(KELMORA_ERR_PADDING_LINE, 46, EBase64Error, PaddingLine, u"Zeile {line} muss aus genau {} Füllzeichen \"=\" bestehen") \
  FAULT(KELMORA_ERR_MISSING_FINAL_LINE_FEED, 47, EBase64Error, MissingFinalLineFeed, u"Zeilenvorschub am Ende fehlt (Zeile {line})") \
  FAULT(KELMORA_ERR_TEXT_AFTER_END, 48, EBase64Error, TextAfterEnd, u"Text nach der letzten Zeile (Zeile {line})") \
  /* The check against a source. */ \
  FAULT(KELMORA_ERR_PAYLOAD_DIFFERS, 60, EPayloadMismatch, PayloadDiffers, u"Die Nutzdaten unterscheiden sich ab Offset {offset}") \
  FAULT(KELMORA_ERR_PAYLOAD_LENGTH, 61, EPayloadMismatch, PayloadLength, u"Die Nutzdaten sind verschieden lang: {} Bytes in der Datei, {} Bytes in der Quelle") \
  FAULT(KELMORA_ERR_SOURCE_WITHOUT_PAYLOAD, 62, EPayloadMismatch, SourceWithoutPayload, u"Die Quelle enthält nur Zeilenenden oder eine unvollständige Bytereihenfolge-Marke; KelmoraEnc kodiert sie nicht") \
  FAULT(KELMORA_ERR_SOURCE_TOO_LONG, 63, EPayloadMismatch, SourceTooLong, u"Die Quelle ist länger als {} Bytes; KelmoraEnc kodiert sie nicht")
// clang-format on
