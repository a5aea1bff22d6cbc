#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace kelmora {

// UTF-8 bytes as text. Bytes that do not decode are kept as U+DC80..U+DCFF,
// so that EncodeUtf8 gives them back unchanged (paths survive the round trip).
Text DecodeUtf8(std::string_view bytes);

// Text as bytes, each character as appendCharacter writes it: a kept byte
// U+DC80..U+DCFF becomes that byte again, any other lone surrogate '?'.
std::string EncodeText(TextView text, void (*appendCharacter)(std::string& out, char32_t c));

// Text as UTF-8 (EncodeText with AppendUtf8).
std::string EncodeUtf8(TextView text);

void AppendUtf8(std::string& out, char32_t c);
void AppendUtf16(Text& out, char32_t c);

}  // namespace kelmora
