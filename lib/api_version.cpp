/*
 * Answers a C caller's questions about the library from constants and the caller's own struct,
 * keeping no state between calls.
 */
#include "core/failure_table.h"
#include "format/scramble_key.h"
#include "kelmora.h"
#include "lib/api_failure.h"

extern "C" KELMORA_API const char* KELMORA_CALL kelmora_version(void) {
  return KELMORA_VERSION_STRING;
}

extern "C" KELMORA_API unsigned long KELMORA_CALL kelmora_version_number(void) {
  return KELMORA_VERSION_NUMBER;
}

extern "C" KELMORA_API const uint8_t* KELMORA_CALL kelmora_built_in_key(void) {
  // The caller gets a bare pointer and reads KELMORA_KEY_LENGTH bytes, so a differing key length
  // must stop the build.
  static_assert(kelmora::kScrambleKeyLength == KELMORA_KEY_LENGTH);
  return kelmora::ScrambleKey.data();
}

extern "C" KELMORA_API const char* KELMORA_CALL
kelmora_failure_text(const kelmora_failure* failure) {
  // Points into the caller's struct: valid only while that lives.
  return failure == nullptr ? "" : failure->text;
}

extern "C" KELMORA_API const char* KELMORA_CALL kelmora_code_name(int code) {
  // Compared as ints: a value that names no code is no kelmora_code either.
  switch (code) {
// The dots swallow the columns after the value; 25 gives "KELMORA_ERR_CHECKSUM", and a duplicate
// value fails to compile.
#define KELMORA_CODE_NAME(name, value, ...) \
  case value:                               \
    return #name;
    KELMORA_FAILURE_TABLE(KELMORA_CODE_NAME, KELMORA_CODE_NAME, KELMORA_CODE_NAME)
#undef KELMORA_CODE_NAME
    default:
      return "KELMORA_ERR_UNKNOWN";
  }
}
