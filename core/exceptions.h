#pragma once

#include <memory>
#include <new>

#include "base/text.h"

namespace kelmora {

// The root of every failure the tool raises. The message is fixed when the
// failure is made; the class name is what the user reads, letter for letter.
class Exception {
 public:
  explicit Exception(Text message);
  virtual ~Exception() = default;
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;

  virtual const char* ClassName() const noexcept { return "Exception"; }
  const Text& Message() const noexcept { return *message_; }
  // Return address inside the function that made the failure, for the
  // last-resort report.
  const void* RaiseAddress() const noexcept { return raiseAddress_; }

 private:
  // Shared so that copying a failure while it is thrown never allocates; the
  // reserved out-of-memory failure relies on that.
  std::shared_ptr<const Text> message_;
  const void* raiseAddress_;
};

#define KELMORA_FAILURE_KIND(Name, Base)                              \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }

KELMORA_FAILURE_KIND(EHeapException, Exception);
KELMORA_FAILURE_KIND(EStreamError, Exception);
KELMORA_FAILURE_KIND(EFileStreamError, EStreamError);
KELMORA_FAILURE_KIND(EFOpenError, EFileStreamError);
KELMORA_FAILURE_KIND(EFCreateError, EFileStreamError);
KELMORA_FAILURE_KIND(EFilerError, EStreamError);
KELMORA_FAILURE_KIND(EReadError, EFilerError);
KELMORA_FAILURE_KIND(EWriteError, EFilerError);
KELMORA_FAILURE_KIND(EZLibError, Exception);
KELMORA_FAILURE_KIND(EZCompressionError, EZLibError);

#undef KELMORA_FAILURE_KIND

// Also a std::bad_alloc, so that operator new may raise it from its new
// handler and every allocation failure in the program is this one kind.
class EOutOfMemory : public EHeapException, public std::bad_alloc {
 public:
  using EHeapException::EHeapException;
  const char* ClassName() const noexcept override { return "EOutOfMemory"; }
  const char* what() const noexcept override { return "EOutOfMemory"; }
};

class EInOutError : public Exception {
 public:
  EInOutError(int errorCode, Text message) : Exception(std::move(message)), errorCode_(errorCode) {}
  const char* ClassName() const noexcept override { return "EInOutError"; }
  int ErrorCode() const noexcept { return errorCode_; }

 private:
  int errorCode_;
};

// The reserved failure's message, plain ASCII, so that it can be shown where
// no text can be made any more.
inline constexpr char kOutOfMemoryMessage[] = "Zu wenig Arbeitsspeicher";

// Makes the reserved out-of-memory failure, keeps a small reserve of heap
// aside and routes operator new's failures to the failure. A failed
// allocation gives the reserve back before it raises, so that the exception
// itself and the line that reports it find memory even when the C++ runtime
// could not set up its own emergency pool. Called once at start-up; false
// when the heap cannot supply even that much, which nothing that allocates
// can then report.
bool PrepareOutOfMemoryFailure();

// Throws a copy of the reserved failure; the copy needs no heap memory.
[[noreturn]] void RaiseOutOfMemory();

}  // namespace kelmora
