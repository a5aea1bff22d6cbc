#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "core/exceptions.h"
#include "core/failure_table.h"

namespace kelmora {

// What a decoding failure found, for callers that act on it instead of
// showing its message (the library's codes): one kind for each FAULT row of
// the failure table.
#define KELMORA_NO_ROW(...)
#define KELMORA_FAULT_KIND(name, value, Class, Kind, text) Kind,
enum class DecodeFault : std::uint8_t {
  KELMORA_FAILURE_TABLE(KELMORA_NO_ROW, KELMORA_NO_ROW, KELMORA_FAULT_KIND)
};
#undef KELMORA_FAULT_KIND
#undef KELMORA_NO_ROW

// Where it was found: a byte offset (in the .zlib file, or in the payload
// for a difference), or a line and a column of the inflated text counted
// from 1, 0 where the failure names none.
struct FaultPlace {
  std::optional<std::uint64_t> offset;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// The fault and its place, carried by each decoding failure beside its text.
class DecodeFailureDetails {
 public:
  DecodeFailureDetails(DecodeFault fault, FaultPlace place) : fault_(fault), place_(place) {}
  DecodeFault Fault() const noexcept { return fault_; }
  const FaultPlace& Place() const noexcept { return place_; }

 private:
  DecodeFault fault_;
  FaultPlace place_;
};

// A .zlib file that is not one intact zlib stream.
class EZDecompressionError : public EZLibError, public DecodeFailureDetails {
 public:
  EZDecompressionError(Text message, DecodeFault fault, FaultPlace place)
      : EZLibError(std::move(message)), DecodeFailureDetails(fault, place) {}
  const char* ClassName() const noexcept override { return "EZDecompressionError"; }
};

// Inflated text that is not laid out exactly as the encoder writes it.
class EBase64Error : public Exception, public DecodeFailureDetails {
 public:
  EBase64Error(Text message, DecodeFault fault, FaultPlace place)
      : Exception(std::move(message)), DecodeFailureDetails(fault, place) {}
  const char* ClassName() const noexcept override { return "EBase64Error"; }
};

// A decoded payload that is not the payload of the source it is checked
// against.
class EPayloadMismatch : public Exception, public DecodeFailureDetails {
 public:
  EPayloadMismatch(Text message, DecodeFault fault, FaultPlace place = {})
      : Exception(std::move(message)), DecodeFailureDetails(fault, place) {}
  const char* ClassName() const noexcept override { return "EPayloadMismatch"; }
};

// Places: byte offsets count from 0 in the .zlib file (in the payload for a
// difference); lines and columns count from 1 in the inflated text.
inline FaultPlace AtByte(std::uint64_t offset) {
  return FaultPlace{offset};
}
inline FaultPlace InText(std::uint64_t line, std::uint64_t column = 0) {
  return FaultPlace{std::nullopt, line, column};
}
inline FaultPlace Nowhere() {
  return FaultPlace{};
}

// A number as a failure's line shows it: decimal, or "0x" and digits hex
// digits.
Text FaultNumber(std::uint64_t value);
Text FaultHex(std::uint64_t value, int digits);

// The C++ class each fault is raised as, from the failure table.
template <DecodeFault kFault>
struct DecodeFaultClass;
#define KELMORA_NO_ROW(...)
#define KELMORA_FAULT_CLASS(name, value, Class, Kind, text) \
  template <>                                               \
  struct DecodeFaultClass<DecodeFault::Kind> {              \
    using Type = Class;                                     \
  };
KELMORA_FAILURE_TABLE(KELMORA_NO_ROW, KELMORA_NO_ROW, KELMORA_FAULT_CLASS)
#undef KELMORA_FAULT_CLASS
#undef KELMORA_NO_ROW

// The table's text of a fault, with its placeholders.
constexpr std::u16string_view DecodeFaultText(DecodeFault fault) {
  switch (fault) {
#define KELMORA_NO_ROW(...)
#define KELMORA_FAULT_TEXT(name, value, Class, Kind, text) \
  case DecodeFault::Kind:                                  \
    return text;
    KELMORA_FAILURE_TABLE(KELMORA_NO_ROW, KELMORA_NO_ROW, KELMORA_FAULT_TEXT)
#undef KELMORA_FAULT_TEXT
#undef KELMORA_NO_ROW
  }
  return {};
}

// The count of {} in a fault's text: the arguments its maker takes.
constexpr std::size_t ArgumentsOf(DecodeFault fault) {
  const std::u16string_view text = DecodeFaultText(fault);
  std::size_t count = 0;
  for (std::size_t at = text.find(u"{}"); at != std::u16string_view::npos;
       at = text.find(u"{}", at + 2)) {
    ++count;
  }
  return count;
}

// The line of a fault: its text with the place and the arguments put in.
Text DecodeFaultLine(DecodeFault fault, const FaultPlace& place,
                     std::initializer_list<Text> arguments);

inline Text FaultArgument(const Text& text) {
  return text;
}
template <std::integral Number>
Text FaultArgument(Number number) {
  return FaultNumber(static_cast<std::uint64_t>(number));
}

// The failure of a fault at a place, e.g.
//   throw MakeDecodeFailure<DecodeFault::LineTooLong>(InText(line));
// Numbers among the arguments are shown in decimal.
template <DecodeFault kFault, class... Arguments>
typename DecodeFaultClass<kFault>::Type MakeDecodeFailure(const FaultPlace& place,
                                                          const Arguments&... arguments) {
  static_assert(ArgumentsOf(kFault) == sizeof...(Arguments),
                "one argument for each {} of the fault's text");
  return typename DecodeFaultClass<kFault>::Type(
      DecodeFaultLine(kFault, place, {FaultArgument(arguments)...}), kFault, place);
}

}  // namespace kelmora
