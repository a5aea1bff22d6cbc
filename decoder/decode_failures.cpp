#include "decoder/decode_failures.h"

namespace kelmora {

Text FaultNumber(std::uint64_t value) {
  return DecimalText(static_cast<std::int64_t>(value));
}

Text FaultHex(std::uint64_t value, int digits) {
  Text text = u"0x";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    text += u"0123456789ABCDEF"[(value >> shift) & 15];
  }
  return text;
}

Text DecodeFaultLine(DecodeFault fault, const FaultPlace& place,
                     std::initializer_list<Text> arguments) {
  struct Placeholder {
    std::u16string_view name;
    Text value;
  };
  const Placeholder named[] = {
      {u"{offset}", FaultNumber(place.offset.value_or(0))},
      {u"{line}", FaultNumber(place.line)},
      {u"{column}", FaultNumber(place.column)},
  };
  const std::u16string_view text = DecodeFaultText(fault);
  const Text* argument = arguments.begin();
  Text line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find(u'{', at);
    line += text.substr(at, open - at);
    if (open == std::u16string_view::npos) break;
    const std::u16string_view rest = text.substr(open);
    if (rest.starts_with(u"{}")) {
      if (argument != arguments.end()) line += *argument++;
      at = open + 2;
      continue;
    }
    // A brace that begins no placeholder is text.
    line += u'{';
    at = open + 1;
    for (const Placeholder& placeholder : named) {
      if (rest.starts_with(placeholder.name)) {
        line.pop_back();
        line += placeholder.value;
        at = open + placeholder.name.size();
        break;
      }
    }
  }
  return line;
}

}  // namespace kelmora
