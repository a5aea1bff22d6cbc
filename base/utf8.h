#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace kelmora {

// UTF-8 bytes as text. Bytes that do not decode are kept as U+DC80..U+DCFF,
// so that EncodeUtf8 gives them back unchanged (paths survive the round trip).
Text DecodeUtf8(std::string_view bytes);

// Text as UTF-8: a kept byte U+DC80..U+DCFF becomes that byte again, any
// other lone surrogate '?'.
std::string EncodeUtf8(TextView text);

// The pieces, for conversions to other encodings.
bool IsEscapedByte(char32_t c);
void AppendUtf16(Text& out, char32_t c);
void AppendUtf8(std::string& out, char32_t c);
// Next code point of text at index; a lone surrogate comes back as itself.
char32_t NextCodePoint(TextView text, std::size_t& index);

}  // namespace kelmora
