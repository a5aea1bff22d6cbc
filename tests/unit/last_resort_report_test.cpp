#include <gtest/gtest.h>

#include <cstdint>

#include "app/common/last_resort_report.h"
#include "test_support.h"

namespace kelmora {
namespace {

TEST(LastResortReportTest, NamesKindModuleAndOffsetThenTheMessage) {
  struct Case {
    const char* className;
    Text module;
    std::uint32_t offset;
    Text message;
    Text report;
  };
  const Case cases[] = {
      {"EInOutError", u"KelmoraEnc.exe", 0xABCD, u"E/A-Fehler 105",
       u"Exception EInOutError in Modul KelmoraEnc.exe bei 0000ABCD.\r\nE/A-Fehler 105."},
      // A message that ends with a period gets no second one.
      {"EInOutError", u"KelmoraEnc.exe", 0x12, u"Dateizugriff verweigert.",
       u"Exception EInOutError in Modul KelmoraEnc.exe bei 00000012.\r\nDateizugriff verweigert."},
      {"EReadError", u"KelmoraEnc.exe", 0, u"...",
       u"Exception EReadError in Modul KelmoraEnc.exe bei 00000000.\r\n..."},
      // An empty message gets none at all.
      {"Exception", u"KelmoraEnc.exe", 0x00AB12CD, u"",
       u"Exception Exception in Modul KelmoraEnc.exe bei 00AB12CD.\r\n"},
      // Only a period counts: a trailing blank does not.
      {"EFOpenError", u"k.exe", 0xFFFFFFFF, u"Datei  kann nicht geöffnet werden. ",
       u"Exception EFOpenError in Modul k.exe bei FFFFFFFF.\r\nDatei  kann nicht geöffnet werden. "
       u"."},
      {"EOutOfMemory", u"KelmoraEnc", 0x1000, u"Zu wenig Arbeitsspeicher",
       u"Exception EOutOfMemory in Modul KelmoraEnc bei 00001000.\r\nZu wenig Arbeitsspeicher."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLastResortReport(c.className, c.module, c.offset, c.message), c.report)
        << test::Utf8(c.message);
  }
}

TEST(LastResortReportTest, ReportIsCutAt1024Characters) {
  const Text head = u"Exception EInOutError in Modul KelmoraEnc.exe bei 00000001.\r\n";
  struct Case {
    std::size_t messageLength;
    Text expected;
  };
  // Message lengths around the limit, with the period that is added.
  const std::size_t fitsWithPeriod = 1024 - head.size() - 1;
  const Case cases[] = {
      {fitsWithPeriod, head + Text(fitsWithPeriod, u'x') + u"."},
      {fitsWithPeriod + 1, head + Text(fitsWithPeriod + 1, u'x')},
      {fitsWithPeriod + 2, head + Text(fitsWithPeriod + 1, u'x')},
      {5000, head + Text(fitsWithPeriod + 1, u'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messageLength);
    const Text report =
        FormatLastResortReport("EInOutError", u"KelmoraEnc.exe", 1, Text(c.messageLength, u'x'));
    EXPECT_EQ(report.size(), c.expected.size());
    EXPECT_EQ(report, c.expected);
    EXPECT_LE(report.size(), 1024u);
  }
}

}  // namespace
}  // namespace kelmora
