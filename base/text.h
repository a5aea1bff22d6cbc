#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelmora {

// Every text the tool shows is Unicode, held as UTF-16 like the Windows console
// API expects it. POSIX byte strings that are not valid UTF-8 keep their raw
// bytes as lone surrogates U+DC80..U+DCFF, so paths survive the round trip.
using Text = std::u16string;
using TextView = std::u16string_view;

// ASCII-only helper for class names and digits.
Text AsciiText(std::string_view ascii);

// Decimal digits with a leading '-' for negative values, no grouping.
Text DecimalText(std::int64_t value);

}  // namespace kelmora
