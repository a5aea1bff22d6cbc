#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/posix/error_text.h"
#include "platform/posix/locale_text.h"

namespace kelmora::platform {

Text SystemErrorText(int errorCode) {
  return posix::DecodeLocaleBytes(posix::ErrorTextOf(errorCode));
}

namespace {

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

}  // namespace

Text ExpandFullPath(const Text& name) {
  if (name.empty()) return Text();
  // Text, not bytes: the name's own bytes survive as escaped characters, and
  // '/', '.' are ASCII in every encoding a path can have here.
  Text path = name;
  if (path.front() != u'/') path = posix::DecodeLocaleBytes(CurrentDirectory()) + u"/" + path;
  const bool trailingSlash = path.back() == u'/';

  std::vector<Text> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find(u'/', start);
    if (slash == Text::npos) slash = path.size();
    const Text part = path.substr(start, slash - start);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }

  Text full;
  for (const Text& part : parts) full += u"/" + part;
  if (full.empty() || trailingSlash) full += u"/";
  return full;
}

}  // namespace kelmora::platform
