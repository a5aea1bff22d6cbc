#include "platform/posix/locale_text.h"

#include <langinfo.h>

#include <climits>
#include <cstring>
#include <cwchar>

#include "base/utf8.h"

namespace kelmora::platform::posix {

namespace {

bool useUtf8 = true;

// True when c alone encodes back to exactly these bytes. Some encodings
// (BIG5-HKSCS) decode one sequence to two characters, or hold a character
// back while waiting for a combining one; such bytes would come back altered.
bool EncodesBackTo(wchar_t c, std::string_view bytes) {
  char encoded[MB_LEN_MAX];
  std::mbstate_t state{};
  const std::size_t length = std::wcrtomb(encoded, c, &state);
  return length == bytes.size() && std::memcmp(encoded, bytes.data(), length) == 0;
}

Text DecodeMultibyte(std::string_view bytes) {
  Text out;
  std::mbstate_t state{};
  std::size_t i = 0;
  while (i < bytes.size()) {
    wchar_t wc = 0;
    const std::size_t length = std::mbrtowc(&wc, bytes.data() + i, bytes.size() - i, &state);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) ||
        length == 0 || !EncodesBackTo(wc, bytes.substr(i, length))) {
      // Kept as the byte itself, so that a path reaches the system unchanged.
      out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
      state = std::mbstate_t{};
      ++i;
    } else {
      AppendUtf16(out, static_cast<char32_t>(wc));
      i += length;
    }
  }
  return out;
}

void AppendMultibyte(std::string& out, char32_t c) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const std::size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
  if (length == static_cast<std::size_t>(-1)) {
    out.push_back('?');
  } else {
    out.append(bytes, length);
  }
}

}  // namespace

void SelectLocaleEncoding() {
  const char* codeset = nl_langinfo(CODESET);
  useUtf8 = codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 ||
            std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0;
}

Text DecodeLocaleBytes(std::string_view bytes) {
  return useUtf8 ? DecodeUtf8(bytes) : DecodeMultibyte(bytes);
}

std::string EncodeLocaleBytes(TextView text) {
  return EncodeText(text, useUtf8 ? AppendUtf8 : AppendMultibyte);
}

}  // namespace kelmora::platform::posix
