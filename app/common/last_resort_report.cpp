#include "app/common/last_resort_report.h"

namespace kelmora {

namespace {

constexpr std::size_t kReportLimit = 1024;

Text HexOffset(std::uint32_t offset) {
  Text digits(8, u'0');
  for (int i = 7; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = u"0123456789ABCDEF"[offset & 0xF];
    offset >>= 4;
  }
  return digits;
}

}  // namespace

Text FormatLastResortReport(const char* className, TextView moduleFileName, std::uint32_t offset,
                            TextView message) {
  Text report = u"Exception " + AsciiText(className) + u" in Modul " + Text(moduleFileName) +
                u" bei " + HexOffset(offset) + u".\r\n" + Text(message);
  if (!message.empty() && message.back() != u'.') report += u'.';
  if (report.size() > kReportLimit) report.resize(kReportLimit);
  return report;
}

}  // namespace kelmora
