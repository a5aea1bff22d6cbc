#include "lib/api_failure.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "base/utf8.h"
#include "core/exceptions.h"
#include "core/failure_table.h"
#include "decoder/decode_failures.h"

namespace kelmora::api {

namespace {

// The public enum is written from the failure table: each row is there, with
// its value.
#define KELMORA_ROW_IN_ENUM(name, value, ...) \
  static_assert(static_cast<int>(name) == (value), #name " is not the table's");
KELMORA_FAILURE_TABLE(KELMORA_ROW_IN_ENUM, KELMORA_ROW_IN_ENUM, KELMORA_ROW_IN_ENUM)
#undef KELMORA_ROW_IN_ENUM

#define KELMORA_NO_ROW(...)

kelmora_code CodeOf(DecodeFault fault) {
  switch (fault) {
#define KELMORA_FAULT_CASE(name, value, Class, Kind, text) \
  case DecodeFault::Kind:                                  \
    return name;
    KELMORA_FAILURE_TABLE(KELMORA_NO_ROW, KELMORA_NO_ROW, KELMORA_FAULT_CASE)
#undef KELMORA_FAULT_CASE
  }
  return KELMORA_ERR_INTERNAL;
}

// The engines' other failures, by their class: the first row the failure is
// an instance of.
kelmora_code CodeOf(const Exception& failure) {
#define KELMORA_RAISED_CASE(name, value, Class) \
  if (dynamic_cast<const Class*>(&failure) != nullptr) return name;
  KELMORA_FAILURE_TABLE(KELMORA_NO_ROW, KELMORA_RAISED_CASE, KELMORA_NO_ROW)
#undef KELMORA_RAISED_CASE
  return KELMORA_ERR_INTERNAL;
}

// The class the tools name in the line of a code's failure.
const char* ClassOf(kelmora_code code) noexcept {
  struct Named {
    kelmora_code code;
    const char* className;
  };
#define KELMORA_CALLER_CLASS(name, value, class_name) Named{name, class_name},
#define KELMORA_RAISED_CLASS(name, value, Class) Named{name, #Class},
#define KELMORA_FAULT_CLASS(name, value, Class, Kind, text) Named{name, #Class},
  static constexpr Named kClasses[] = {
      KELMORA_FAILURE_TABLE(KELMORA_CALLER_CLASS, KELMORA_RAISED_CLASS, KELMORA_FAULT_CLASS)};
#undef KELMORA_CALLER_CLASS
#undef KELMORA_RAISED_CLASS
#undef KELMORA_FAULT_CLASS
  for (const Named& named : kClasses) {
    if (named.code == code) return named.className;
  }
  return "Exception";
}

#undef KELMORA_NO_ROW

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
  if (failure != nullptr && !IsUnusable(failure)) {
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
    return Fill(failure, KELMORA_ERR_OUT_OF_MEMORY, ClassOf(KELMORA_ERR_OUT_OF_MEMORY),
                kOutOfMemoryMessage);
  }
}

}  // namespace

bool IsUnusable(const kelmora_failure* failure) noexcept {
  return failure != nullptr && failure->size < sizeof(kelmora_failure);
}

void ClearFailure(kelmora_failure* failure) noexcept {
  if (failure == nullptr || IsUnusable(failure)) return;
  const std::size_t size = failure->size;
  // Fields of a later version than this one mean nothing here: they are 0,
  // as they would be where that version found no failure.
  std::memset(failure, 0, sizeof(kelmora_failure));
  std::memset(reinterpret_cast<unsigned char*>(failure) + sizeof(kelmora_failure), 0,
              size - sizeof(kelmora_failure));
  failure->size = size;
  failure->code = KELMORA_OK;
  failure->offset = KELMORA_NO_OFFSET;
}

void CopyFailure(const kelmora_failure& kept, kelmora_failure* failure) noexcept {
  ClearFailure(failure);
  if (failure == nullptr || IsUnusable(failure)) return;
  failure->code = kept.code;
  failure->offset = kept.offset;
  failure->line = kept.line;
  failure->column = kept.column;
  std::memcpy(failure->text, kept.text, sizeof kept.text);
}

kelmora_code ArgumentFailure(kelmora_failure* failure, const char* what) noexcept {
  ClearFailure(failure);
  return Fill(failure, KELMORA_ERR_ARGUMENT, ClassOf(KELMORA_ERR_ARGUMENT), what);
}

bool IsKeyUsable(const std::uint8_t* key, std::size_t keySize) noexcept {
  return key != nullptr && keySize == KELMORA_KEY_LENGTH;
}

kelmora_code KeyFailure(kelmora_failure* failure) noexcept {
  return ArgumentFailure(failure, "Der Schlüssel fehlt oder hat nicht 39 Bytes");
}

kelmora_code FailureFromCurrentException(kelmora_failure* failure) noexcept {
  try {
    throw;
  } catch (const CallbackStopped&) {
    return Fill(failure, KELMORA_ERR_CALLBACK, ClassOf(KELMORA_ERR_CALLBACK),
                "Der Empfänger der Nutzdaten hat abgebrochen");
  } catch (const Exception& raised) {
    return FromException(failure, raised);
  } catch (const std::bad_alloc&) {
    return Fill(failure, KELMORA_ERR_OUT_OF_MEMORY, ClassOf(KELMORA_ERR_OUT_OF_MEMORY),
                kOutOfMemoryMessage);
  } catch (const std::exception& raised) {
    return Fill(failure, KELMORA_ERR_INTERNAL, ClassOf(KELMORA_ERR_INTERNAL), raised.what());
  } catch (...) {
    return Fill(failure, KELMORA_ERR_INTERNAL, ClassOf(KELMORA_ERR_INTERNAL), "Unbekannter Fehler");
  }
}

}  // namespace kelmora::api
