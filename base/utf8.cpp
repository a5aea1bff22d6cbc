#include "base/utf8.h"

namespace kelmora {

namespace {

// Length of the valid UTF-8 sequence at s, or 0.
std::size_t ValidUtf8Length(const unsigned char* s, std::size_t available, char32_t& decoded) {
  const unsigned char b = s[0];
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (b < 0x80) {
    decoded = b;
    return 1;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, value = b & 0x1F, minimum = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, value = b & 0x0F, minimum = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, value = b & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (available < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  decoded = value;
  return length;
}

bool IsEscapedByte(char32_t c) {
  return c >= 0xDC80 && c <= 0xDCFF;
}

// Next code point of text at index; a lone surrogate comes back as itself.
char32_t NextCodePoint(TextView text, std::size_t& index) {
  const char16_t c = text[index++];
  if (c >= 0xD800 && c <= 0xDBFF && index < text.size() && text[index] >= 0xDC00 &&
      text[index] <= 0xDFFF) {
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[index++] - 0xDC00);
  }
  return c;
}

}  // namespace

void AppendUtf16(Text& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

Text DecodeUtf8(std::string_view bytes) {
  Text out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c = 0;
    const std::size_t length = ValidUtf8Length(s + i, bytes.size() - i, c);
    if (length == 0) {
      out.push_back(static_cast<char16_t>(0xDC00 + s[i]));
      ++i;
    } else {
      AppendUtf16(out, c);
      i += length;
    }
  }
  return out;
}

std::string EncodeText(TextView text, void (*appendCharacter)(std::string& out, char32_t c)) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = NextCodePoint(text, i);
    if (IsEscapedByte(c)) {
      out.push_back(static_cast<char>(c - 0xDC00));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.push_back('?');
    } else {
      appendCharacter(out, c);
    }
  }
  return out;
}

std::string EncodeUtf8(TextView text) {
  return EncodeText(text, AppendUtf8);
}

}  // namespace kelmora
