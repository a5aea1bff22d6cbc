#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

#include "kelmora.h"

namespace kelmora::api {

// Raised by a payload callback that answered non-zero, through the decoder
// back to the API call that fed it.
struct CallbackStopped {};

// A caller's failure that states a size too small for this version's fields:
// it is not written, and the call answers KELMORA_ERR_ARGUMENT.
bool IsUnusable(const kelmora_failure* failure) noexcept;

// Empties the caller's failure (it may be null).
void ClearFailure(kelmora_failure* failure) noexcept;

// Copies a failure the library keeps into the caller's (it may be null).
void CopyFailure(const kelmora_failure& kept, kelmora_failure* failure) noexcept;

// A misuse of the API: the code and a line that says which argument.
kelmora_code ArgumentFailure(kelmora_failure* failure, const char* what) noexcept;

// The key's check: present and of KELMORA_KEY_LENGTH bytes.
bool IsKeyUsable(const std::uint8_t* key, std::size_t keySize) noexcept;
kelmora_code KeyFailure(kelmora_failure* failure) noexcept;

// Fills the caller's failure from the exception being handled and gives its
// code. Only called inside a catch handler.
kelmora_code FailureFromCurrentException(kelmora_failure* failure) noexcept;

// Runs work and answers what it raises as a code: nothing escapes into C.
template <class Work>
kelmora_code Guarded(kelmora_failure* failure, Work&& work) noexcept {
  ClearFailure(failure);
  try {
    work();
    return KELMORA_OK;
  } catch (...) {
    return FailureFromCurrentException(failure);
  }
}

}  // namespace kelmora::api
