#pragma once

#include <exception>

#include "kelmora.h"

namespace kelmora::api {

// Raised by a payload callback that answered non-zero, through the decoder
// back to the API call that fed it.
struct CallbackStopped {};

// Empties the caller's failure (it may be null).
void ClearFailure(kelmora_failure* failure) noexcept;

// A misuse of the API: the code and a line that says which argument.
kelmora_code ArgumentFailure(kelmora_failure* failure, const char* what) noexcept;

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
