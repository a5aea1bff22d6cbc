// Where a symbolic link leads, read from its reparse data: the save makes the
// file there when the link leads to nothing yet.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/save_links.h"
#include "unit/test_support.h"

namespace kelmora {
namespace {

using test::Bytes;

constexpr std::uint32_t kSymbolicLink = 0xA000000C;
constexpr std::uint32_t kMountPoint = 0xA0000003;
constexpr std::uint32_t kRelative = 1;

void Append(Bytes& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// REPARSE_DATA_BUFFER as the system lays it out for a symbolic link, with the
// print name first in the path buffer as mklink writes it. cut drops bytes
// off the end.
Bytes ReparseData(const std::u16string& substitute, std::uint32_t flags,
                  std::uint32_t tag = kSymbolicLink, std::size_t cut = 0) {
  const std::u16string print = u"shown to users";
  const auto printBytes = static_cast<std::uint32_t>(print.size() * 2);
  const auto substituteBytes = static_cast<std::uint32_t>(substitute.size() * 2);
  Bytes data;
  Append(data, tag, 4);
  Append(data, 12 + printBytes + substituteBytes, 2);
  Append(data, 0, 2);
  Append(data, printBytes, 2);  // the substitute name's offset
  Append(data, substituteBytes, 2);
  Append(data, 0, 2);
  Append(data, printBytes, 2);
  Append(data, flags, 4);
  for (const std::u16string& name : {print, substitute}) {
    for (const char16_t unit : name) Append(data, unit, 2);
  }
  data.resize(data.size() - cut);
  return data;
}

struct LinkCase {
  const char* label;
  Bytes data;
  Text linkPath;
  Text expected;  // empty: refused
};

TEST(LinkTargetTest, TargetsAsTheSystemFollowsThem) {
  const Text link = u"C:\\work\\out.zlib";
  const LinkCase cases[] = {
      {"absolute", ReparseData(u"\\??\\D:\\data\\kept.zlib", 0), link, u"D:\\data\\kept.zlib"},
      {"absolute on a share", ReparseData(u"\\??\\UNC\\host\\share\\kept.zlib", 0), link,
       u"\\\\host\\share\\kept.zlib"},
      {"relative", ReparseData(u"data\\made.zlib", kRelative), link, u"C:\\work\\data\\made.zlib"},
      {"relative from the drive's root", ReparseData(u"\\data\\made.zlib", kRelative), link,
       u"C:\\data\\made.zlib"},
      {"relative from the share's root", ReparseData(u"\\data\\made.zlib", kRelative),
       u"\\\\host\\share\\work\\out.zlib", u"\\\\host\\share\\data\\made.zlib"},
      {"a device path", ReparseData(u"\\Device\\HarddiskVolume2\\made.zlib", 0), link, u""},
      {"a junction", ReparseData(u"\\??\\D:\\data", 0, kMountPoint), link, u""},
      {"name past the end", ReparseData(u"data\\made.zlib", kRelative, kSymbolicLink, 2), link,
       u""},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.label);
    Text target;
    const bool read = platform::win32::LinkTargetFromReparseData(c.data.data(), c.data.size(),
                                                                 c.linkPath, target);
    EXPECT_EQ(!c.expected.empty(), read);
    if (read) {
      EXPECT_EQ(test::Utf8(c.expected), test::Utf8(target));
    }
  }
}

}  // namespace
}  // namespace kelmora
