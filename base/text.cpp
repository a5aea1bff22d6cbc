#include "base/text.h"

namespace kelmora {

Text AsciiText(std::string_view ascii) {
  return Text(ascii.begin(), ascii.end());
}

Text DecimalText(std::int64_t value) {
  // Work on the magnitude as unsigned so that INT64_MIN needs no special case.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char16_t digits[21];
  int count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  Text result;
  if (value < 0) result.push_back(u'-');
  while (count > 0) result.push_back(digits[--count]);
  return result;
}

}  // namespace kelmora
