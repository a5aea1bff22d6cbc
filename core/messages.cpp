/*
 * Holds the fixed texts of console, stream and zlib failures and builds the exceptions that carry
 * them. The Make functions only return the failure, and their caller throws it; CheckZlibResult
 * throws by itself.
 */
#include "core/messages.h"

namespace kelmora {

Text InOutErrorText(int ioErrorCode) {
  switch (ioErrorCode) {
    case 2:
      return u"Datei nicht gefunden";
    case 4:
      return u"Zu viele geöffnete Dateien";
    case 5:
      return u"Dateizugriff verweigert";
    case 100:
      return u"Versuch hinter dem Dateiende zu lesen";
    case 101:
      return u"Zu wenig Speicherplatz";
    case 106:
      return u"Ungültige numerische Eingabe";
    default:
      // Code 3 has a stored text with a file-name placeholder that a console
      // failure can never fill, so it reads like any unnamed code.
      return u"E/A-Fehler " + DecimalText(ioErrorCode);
  }
}

EInOutError MakeInOutError(int ioErrorCode) {
  // The number goes in beside the text, so ErrorCode() still tells it where the text does not.
  return EInOutError(ioErrorCode, InOutErrorText(ioErrorCode));
}

EReadError MakeReadError() {
  return EReadError(u"Stream-Lesefehler");
}

EWriteError MakeWriteError() {
  return EWriteError(u"Stream-Schreibfehler");
}

// RoundedCapacity raises this for a size below 0 or beyond the limit; a heap that runs short
// raises EOutOfMemory instead.
EStreamError MakeStreamExpandError() {
  return EStreamError(u"Expandieren des Speicher-Stream wegen Speichermangel nicht möglich");
}

int CheckZlibResult(int zlibResult) {
  // Zero and the positive results, such as zlib's 1 for the end of a stream, are no failures and
  // go back unchanged.
  if (zlibResult >= 0) return zlibResult;
  const char16_t* text = u"";
  switch (zlibResult) {
    case -1:
      text = u"file error";
      break;
    case -2:
      text = u"stream error";
      break;
    case -3:
      text = u"data error";
      break;
    case -4:
      text = u"insufficient memory";
      break;
    case -5:
      text = u"buffer error";
      break;
    case -6:
      text = u"incompatible version";
      break;
    default:
      // A negative result outside -1 to -6 still raises, with no text of its own.
      break;
  }
  throw EZCompressionError(text);
}

}  // namespace kelmora
