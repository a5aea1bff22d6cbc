#include "lib/api_failure.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "base/utf8.h"
#include "core/exceptions.h"
#include "decoder/decode_failures.h"

namespace kelmora::api {

namespace {

kelmora_code CodeOf(DecodeFault fault) {
  switch (fault) {
    case DecodeFault::WrongMethod:
      return KELMORA_ERR_WRONG_METHOD;
    case DecodeFault::WrongWindow:
      return KELMORA_ERR_WRONG_WINDOW;
    case DecodeFault::HeaderCheck:
      return KELMORA_ERR_HEADER_CHECK;
    case DecodeFault::PresetDictionary:
      return KELMORA_ERR_PRESET_DICTIONARY;
    case DecodeFault::DamagedDeflate:
      return KELMORA_ERR_DAMAGED_DEFLATE;
    case DecodeFault::Checksum:
      return KELMORA_ERR_CHECKSUM;
    case DecodeFault::StreamEndsEarly:
      return KELMORA_ERR_STREAM_ENDS_EARLY;
    case DecodeFault::BytesAfterStream:
      return KELMORA_ERR_BYTES_AFTER_STREAM;
    case DecodeFault::TextTooLong:
      return KELMORA_ERR_TEXT_TOO_LONG;
    case DecodeFault::InvalidCharacter:
      return KELMORA_ERR_INVALID_CHARACTER;
    case DecodeFault::CarriageReturn:
      return KELMORA_ERR_CARRIAGE_RETURN;
    case DecodeFault::MisplacedPadding:
      return KELMORA_ERR_MISPLACED_PADDING;
    case DecodeFault::FillBits:
      return KELMORA_ERR_FILL_BITS;
    case DecodeFault::LineLength:
      return KELMORA_ERR_LINE_LENGTH;
    case DecodeFault::LineTooLong:
      return KELMORA_ERR_LINE_TOO_LONG;
    case DecodeFault::PaddingLine:
      return KELMORA_ERR_PADDING_LINE;
    case DecodeFault::MissingFinalLineFeed:
      return KELMORA_ERR_MISSING_FINAL_LINE_FEED;
    case DecodeFault::TextAfterEnd:
      return KELMORA_ERR_TEXT_AFTER_END;
    case DecodeFault::PayloadDiffers:
      return KELMORA_ERR_PAYLOAD_DIFFERS;
    case DecodeFault::PayloadLength:
      return KELMORA_ERR_PAYLOAD_LENGTH;
    case DecodeFault::SourceWithoutPayload:
      return KELMORA_ERR_SOURCE_WITHOUT_PAYLOAD;
    case DecodeFault::SourceTooLong:
      return KELMORA_ERR_SOURCE_TOO_LONG;
  }
  return KELMORA_ERR_INTERNAL;
}

// The encoder's failures, by kind; the most derived kinds first.
kelmora_code CodeOf(const Exception& failure) {
  if (dynamic_cast<const EOutOfMemory*>(&failure) != nullptr) return KELMORA_ERR_OUT_OF_MEMORY;
  // A payload of nothing but line ends, or one cut short inside its
  // byte-order mark, is read past its end.
  if (dynamic_cast<const EReadError*>(&failure) != nullptr) return KELMORA_ERR_NO_PAYLOAD;
  if (dynamic_cast<const EStreamError*>(&failure) != nullptr) return KELMORA_ERR_TOO_LARGE;
  if (dynamic_cast<const EZCompressionError*>(&failure) != nullptr) {
    return KELMORA_ERR_COMPRESSION;
  }
  return KELMORA_ERR_INTERNAL;
}

// Appends to the failure's text, cut at a character's boundary where the
// rest does not fit. Never allocates: it also reports running out of memory.
void AppendText(kelmora_failure& failure, std::string_view text) {
  const std::size_t used = std::strlen(failure.text);
  std::size_t length = std::min(text.size(), sizeof failure.text - 1 - used);
  if (length < text.size()) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(failure.text + used, text.data(), length);
  failure.text[used + length] = '\0';
}

kelmora_code Fill(kelmora_failure* failure, kelmora_code code, std::string_view className,
                  std::string_view message) {
  if (failure != nullptr) {
    failure->code = code;
    failure->text[0] = '\0';
    AppendText(*failure, className);
    AppendText(*failure, ": ");
    AppendText(*failure, message);
  }
  return code;
}

// The message of operator new's failure when no handler turns it into
// EOutOfMemory, and when the line of another failure finds no memory.
constexpr char kOutOfMemoryMessage[] = "Zu wenig Arbeitsspeicher";

kelmora_code FromException(kelmora_failure* failure, const Exception& raised) noexcept {
  const auto* details = dynamic_cast<const DecodeFailureDetails*>(&raised);
  const kelmora_code code = details != nullptr ? CodeOf(details->Fault()) : CodeOf(raised);
  if (failure != nullptr && details != nullptr) {
    const FaultPlace& place = details->Place();
    failure->offset = place.offset.value_or(KELMORA_NO_OFFSET);
    failure->line = place.line;
    failure->column = place.column;
  }
  try {
    return Fill(failure, code, raised.ClassName(), EncodeUtf8(raised.Message()));
  } catch (...) {
    return Fill(failure, KELMORA_ERR_OUT_OF_MEMORY, "EOutOfMemory", kOutOfMemoryMessage);
  }
}

}  // namespace

void ClearFailure(kelmora_failure* failure) noexcept {
  if (failure == nullptr) return;
  failure->code = KELMORA_OK;
  failure->offset = KELMORA_NO_OFFSET;
  failure->line = 0;
  failure->column = 0;
  failure->text[0] = '\0';
}

kelmora_code ArgumentFailure(kelmora_failure* failure, const char* what) noexcept {
  ClearFailure(failure);
  return Fill(failure, KELMORA_ERR_ARGUMENT, "EArgumentError", what);
}

kelmora_code FailureFromCurrentException(kelmora_failure* failure) noexcept {
  try {
    throw;
  } catch (const CallbackStopped&) {
    return Fill(failure, KELMORA_ERR_CALLBACK, "ECallbackError",
                "Der Empfänger der Nutzdaten hat abgebrochen");
  } catch (const Exception& raised) {
    return FromException(failure, raised);
  } catch (const std::bad_alloc&) {
    return Fill(failure, KELMORA_ERR_OUT_OF_MEMORY, "EOutOfMemory", kOutOfMemoryMessage);
  } catch (const std::exception& raised) {
    return Fill(failure, KELMORA_ERR_INTERNAL, "Exception", raised.what());
  } catch (...) {
    return Fill(failure, KELMORA_ERR_INTERNAL, "Exception", "Unbekannter Fehler");
  }
}

}  // namespace kelmora::api
