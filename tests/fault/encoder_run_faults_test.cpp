// The whole run in-process against the scripted platform: faults that a real
// machine cannot be made to show on demand, and the console's buffering.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>

#include "app/encoder/encoder_run.h"
#include "tests/fault/scripted_platform.h"

namespace kelmora {
namespace {

// Each test sets faults and file contents in the one shared script, calls Run, and then reads the
// results back from that same script: console writes, events, saved files and backups. Run drives
// RunEncoder and folds both ways it can end, a returned status or a ProcessEnded exception, into
// one Outcome. SetUp must come before every Run, so tests that run the encoder more than once call
// it again themselves, because the test framework calls it only once per test. Checks on exact
// write boundaries look at the script's list of writes, since Outcome holds the bytes joined.
const std::string kBanner =
    "Kelmora-Snapshot-Enkoder v1.1 // https://kelmora.example // 10. Dezember 2016\r\n";

// The initial -1 matches none of the statuses the tests expect, so an Outcome that was never
// filled in cannot pass for a finished run.
struct Outcome {
  int exitStatus = -1;
  bool endedByReport = false;  // ended through the last-resort report
  std::string output;          // all bytes written to standard output
};

class EncoderRunFaults : public ::testing::Test {
 protected:
  // Replaces the whole script, which drops faults, counters and records of an earlier run. What
  // remains is a run that succeeds: the input has five bytes, and its closing CR LF is what the
  // count line reports as 2 bytes removed.
  void SetUp() override {
    scripted::Current() = scripted::Script{};
    script().argument1 = u"snap.txt";
    script().files[u"snap.txt"] = "ABC\r\n";
  }

  static scripted::Script& script() { return scripted::Current(); }

  // Does not reset the script, so settings made beforehand take effect, and a second call in the
  // same test needs SetUp in between.
  static Outcome Run() {
    Outcome outcome;
    try {
      outcome.exitStatus = RunEncoder(0, nullptr);
    } catch (const scripted::ProcessEnded& ended) {
      // The scripted platform throws where a real process would end, so the test program survives
      // and can still examine the script.
      outcome.exitStatus = ended.exitStatus;
      outcome.endedByReport = true;
    }
    for (const std::string& write : script().writes) outcome.output += write;
    return outcome;
  }
};

TEST_F(EncoderRunFaults, SuccessSavesBesideTheInputAndReportsTheCount) {
  const Outcome outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.output, kBanner + "2 Bytes am Ende entfernt\r\nErfolgreich kodiert!\r\n");
  // This has to stop the test on failure, because the subscript on the next line would insert an
  // empty entry for a missing file.
  ASSERT_EQ(script().saved.count(u"snap.txt.zlib"), 1u);
  // 0x78 0x9C is the usual zlib header for deflate with a 32 KiB window at the default level.
  EXPECT_EQ(script().saved[u"snap.txt.zlib"].substr(0, 2), "\x78\x9C");
  EXPECT_EQ(script().closedFiles, script().openedFiles);
}

// The count line stands between loading and saving, the success line after
// the save: the run takes the road's stages in their order.
TEST_F(EncoderRunFaults, RunLoadsCountsSavesAndReportsInThatOrder) {
  // Buffered output would hide the order: the three lines have 79 + 26 + 22 = 127 bytes, which fit
  // in one 128-byte buffer and would go out together at the end.
  script().outputIsCharacterDevice = true;  // every line goes out at its end
  Run();
  const std::vector<std::string> expected = {
      "write " + kBanner,
      "open snap.txt",
      "close",
      "write 2 Bytes am Ende entfernt\r\n",
      "save snap.txt.zlib",
      "create new file",
      "move into place",
      "write Erfolgreich kodiert!\r\n",
  };
  EXPECT_EQ(script().events, expected);
}

// Faults while loading: each is reported after the banner alone, the input is
// closed again and nothing is saved.
TEST_F(EncoderRunFaults, LoadFaultsAreReportedBeforeTheCount) {
  // The first two rows limit what is delivered to fewer than the file's five bytes; the others
  // leave delivery unlimited and make the measured size the fault. The size is 64 bits wide so
  // that it can hold values past 2^32.
  struct Case {
    const char* name;
    std::int64_t measuredSize;
    std::size_t deliverAtMost;
    std::string line;
  };
  const std::string streamError =
      "EStreamError: Expandieren des Speicher-Stream wegen Speichermangel nicht m\xF6glich\r\n";
  // The largest stream accepted is 2147475456 bytes, which is 2^31 - 8192. Cut to 32 bits,
  // 4294967295 would read as -1 and 4294967296 as 0, an empty file, so the size must be judged
  // before any narrowing.
  const Case cases[] = {
      {"file shrinks while it loads", -2, 2, "EReadError: Stream-Lesefehler\r\n"},
      {"file delivers nothing", -2, 0, "EReadError: Stream-Lesefehler\r\n"},
      {"size cannot be measured", -1, SIZE_MAX, streamError},
      {"one byte past the largest stream", 2147475457, SIZE_MAX, streamError},
      {"2^32 - 1 bytes", 4294967295, SIZE_MAX, streamError},
      {"2^32 bytes would wrap to 0", 4294967296, SIZE_MAX, streamError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script().measuredSize = c.measuredSize;
    script().deliverAtMost = c.deliverAtMost;
    const Outcome outcome = Run();
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_FALSE(outcome.endedByReport);
    EXPECT_EQ(outcome.output, kBanner + c.line);
    EXPECT_TRUE(script().saved.empty());
    // An exact count of 1 shows that the input was opened and closed even where its size alone is
    // refused.
    EXPECT_EQ(script().closedFiles, 1);
  }
}

TEST_F(EncoderRunFaults, OpenFailureNamesTheFullPathAndTheTrimmedSystemText) {
  // The text ends in a full stop, a space and CR LF. All four characters must go, since the
  // failure line adds its own line end.
  script().systemErrorTexts[32] =
      u"The process cannot access the file because it is being used by another process. \r\n";
  script().openErrorCode = 32;
  // The literal is split after \xF6 because the following f is a hex digit and would be taken into
  // the escape.
  EXPECT_EQ(Run().output, kBanner +
                              "EFOpenError: Datei C:\\work\\snap.txt kann nicht ge\xF6"
                              "ffnet "
                              "werden. The process cannot access the file because it is being "
                              "used by another process\r\n");

  SetUp();
  script().openErrorCode = 12345;  // a code the system has no text for
  // With no system text, the line keeps the space after "werden." and ends there.
  EXPECT_EQ(Run().output, kBanner +
                              "EFOpenError: Datei C:\\work\\snap.txt kann nicht ge\xF6"
                              "ffnet werden. \r\n");
}

// A failed create names the full output path and the system's text, while a failed write gives a
// fixed line without either.
TEST_F(EncoderRunFaults, SaveFaultsFollowTheCountLine) {
  script().systemErrorTexts[5] = u"Access is denied.\r\n";
  script().saveCreateErrorCode = 5;
  Outcome outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.output, kBanner +
                                "2 Bytes am Ende entfernt\r\nEFCreateError: Datei "
                                "\"C:\\work\\snap.txt.zlib\" kann nicht erstellt werden. Access is "
                                "denied\r\n");

  // Without the reset the create fault would still be set, and the second run would stop before
  // its first write to the new file.
  SetUp();
  script().saveWriteErrorCode = 28;
  outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.output,
            kBanner + "2 Bytes am Ende entfernt\r\nEWriteError: Stream-Schreibfehler\r\n");
}

// An output written in place is overwritten only once its old content lies
// in a backup; whatever fails, the output ends up old or new, and where it
// cannot be put back the backup keeps the old content and the failure line
// names it. The backup goes only once the output is closed.
TEST_F(EncoderRunFaults, InPlaceSaveLeavesTheOldOrTheNewContentOrABackupOfTheOld) {
  const std::string old = "old output, still good";
  const std::string success = "Erfolgreich kodiert!\r\n";
  const std::string writeFailure = "EWriteError: Stream-Schreibfehler\r\n";
  const std::string backupNamed =
      "EWriteError: Stream-Schreibfehler; der alte Inhalt liegt in "
      "\"C:\\work\\.snap.txt.zlib.kelmora-backup-test\"\r\n";
  const std::string noLastingPlace =
      "EWriteError: Keine Sicherungskopie m\xF6glich: der Ordner der Ausgabe nimmt keine Datei "
      "an, und \"/tmp/\" liegt nur im Arbeitsspeicher; TMPDIR auf einen Ordner auf der "
      "Festplatte setzen\r\n";
  // Unknown means the output is not checked at all; only the backup's content counts then.
  enum class Output { Old, New, Unknown };
  struct Faults {  // system error codes of the failing steps; 0: the step succeeds
    int backup = 0;
    int overwrite = 0;
    int restore = 0;
    int close = 0;
    bool backupPlaceInMemory = false;
  };
  struct Case {
    const char* name;
    // The events expected directly after the save event, in order; later events are not compared.
    std::vector<std::string> steps;
    Faults faults;
    std::string line;
    Output output;
    bool backupStays;
  };
  // Interrupts are held before the first step and released after the last in every row. "remove
  // backup" also follows a backup that failed, so no partial copy stays behind. A failed close is
  // not followed by a restore: the backup stays and the failure line names it.
  const Case cases[] = {
      {"all goes well",
       {"hold interrupts", "back up", "overwrite", "close output", "remove backup",
        "release interrupts"},
       {},
       success,
       Output::New,
       false},
      {"backup cannot be made",
       {"hold interrupts", "back up", "remove backup", "release interrupts"},
       {.backup = 28},
       writeFailure,
       Output::Old,
       false},
      {"no place for the backup that lasts",
       {"hold interrupts", "back up", "back up in the temporary folder", "remove backup",
        "release interrupts"},
       {.backupPlaceInMemory = true},
       noLastingPlace,
       Output::Old,
       false},
      {"overwrite fails halfway",
       {"hold interrupts", "back up", "overwrite", "restore", "remove backup",
        "release interrupts"},
       {.overwrite = 5},
       writeFailure,
       Output::Old,
       false},
      {"old content cannot be put back",
       {"hold interrupts", "back up", "overwrite", "restore", "release interrupts"},
       {.overwrite = 5, .restore = 5},
       backupNamed,
       Output::Unknown,
       true},
      {"close reports a failed write",
       {"hold interrupts", "back up", "overwrite", "close output", "release interrupts"},
       {.close = 5},
       backupNamed,
       Output::Unknown,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script().saveRoute = platform::SaveRoute::InPlace;
    script().saved[u"snap.txt.zlib"] = old;
    script().backupErrorCode = c.faults.backup;
    script().overwriteErrorCode = c.faults.overwrite;
    script().restoreErrorCode = c.faults.restore;
    script().closeErrorCode = c.faults.close;
    script().backupPlaceInMemory = c.faults.backupPlaceInMemory;
    const Outcome outcome = Run();
    EXPECT_EQ(outcome.exitStatus, c.line == success ? 0 : 1);
    EXPECT_EQ(outcome.output, kBanner + "2 Bytes am Ende entfernt\r\n" + c.line);
    const auto save =
        std::find(script().events.begin(), script().events.end(), "save snap.txt.zlib");
    ASSERT_NE(save, script().events.end());
    // Limits the range to the events that exist, so a run that stops early gives a shorter list
    // and a failed comparison instead of an iterator past the end. With four steps expected and
    // three recorded, three are compared with four.
    const auto steps = static_cast<std::ptrdiff_t>(
        std::min(c.steps.size(), static_cast<std::size_t>(script().events.end() - save - 1)));
    EXPECT_EQ(std::vector<std::string>(save + 1, save + 1 + steps), c.steps);
    const std::string& now = script().saved[u"snap.txt.zlib"];
    if (c.output == Output::New) {
      EXPECT_EQ(now.substr(0, 2), "\x78\x9C");
    } else if (c.output == Output::Old) {
      EXPECT_EQ(now, old);
    }
    // Backups are filed under the output's path, not under the backup's own name.
    EXPECT_EQ(script().backups.count(u"snap.txt.zlib"), c.backupStays ? 1u : 0u);
    if (c.backupStays) {
      EXPECT_EQ(script().backups[u"snap.txt.zlib"], old);
    }
  }
}

// A backup that an earlier, killed save left is named in one line before
// the success line, and left where it is.
TEST_F(EncoderRunFaults, BackupLeftByAnEarlierSaveIsNamedAndKept) {
  script().saved[u"snap.txt.zlib"] = "old output";
  // Given without a folder; the console line must show it with the full path.
  script().earlierBackup = u".snap.txt.zlib.kelmora-backup-left";
  const Outcome outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.output,
            kBanner +
                "2 Bytes am Ende entfernt\r\nSicherungskopie eines abgebrochenen Laufs liegt noch "
                "in \"C:\\work\\.snap.txt.zlib.kelmora-backup-left\"\r\nErfolgreich kodiert!\r\n");
  // The earlier backup must not be copied over the output, which by now holds the new content.
  EXPECT_EQ(std::count(script().events.begin(), script().events.end(), "restore"), 0);
}

TEST_F(EncoderRunFaults, FileOrPipeOutputGoesOutInFullBuffersAndOnceAtTheEnd) {
  // No file of this name is scripted, so opening fails, and the long name stretches the failure
  // line.
  script().argument1 =
      u"a-name-long-enough-to-make-the-failure-line-pass-the-buffer-" + Text(60, u'x') + u".txt";
  const Outcome outcome = Run();
  const std::string expected = kBanner + "EFOpenError: Datei C:\\work\\" +
                               "a-name-long-enough-to-make-the-failure-line-pass-the-buffer-" +
                               std::string(60, 'x') +
                               ".txt kann nicht ge\xF6"
                               "ffnet werden. \r\n";
  EXPECT_EQ(outcome.output, expected);
  // Division rounded up: 79 bytes of banner and 182 of failure line make 261, and (261 + 127) /
  // 128 = 3 writes, of 128, 128 and 5 bytes.
  ASSERT_EQ(script().writes.size(), (expected.size() + 127) / 128);
  // Leaves out the last write, which holds only the remainder.
  for (std::size_t i = 0; i + 1 < script().writes.size(); ++i) {
    EXPECT_EQ(script().writes[i].size(), 128u);
  }
}

TEST_F(EncoderRunFaults, CharacterDeviceGetsEveryLineAtItsEndAndLongLinesInPieces) {
  script().outputIsCharacterDevice = true;
  script().argument1 = Text(200, u'y');
  const Outcome outcome = Run();
  const std::string failureLine = "EFOpenError: Datei C:\\work\\" + std::string(200, 'y') +
                                  " kann nicht ge\xF6"
                                  "ffnet werden. \r\n";
  // The line has 27 + 200 + 31 = 258 bytes, so it takes three pieces, and the last is just the CR
  // LF. At 256 or fewer, no third piece would be tested.
  ASSERT_GT(failureLine.size(), 256u);
  // The banner is a write of its own, as a line end sends the buffer out before it is full.
  std::vector<std::string> expected = {kBanner};
  for (std::size_t at = 0; at < failureLine.size(); at += 128) {
    expected.push_back(failureLine.substr(at, 128));
  }
  EXPECT_EQ(script().writes, expected);
}

TEST_F(EncoderRunFaults, ConsoleWriteFailureIsReportedOnTheNextLine) {
  script().outputIsCharacterDevice = true;
  // Writes count from 1 and the banner is the first. This works because a character device gets
  // one write for each of these short lines.
  script().failWriteNumber = 2;  // the count line
  script().writeErrorCode = 5;
  const Outcome outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_FALSE(outcome.endedByReport);
  // The script's mark stands where the lost count line would be, and the failure line follows
  // through the ordinary console.
  EXPECT_EQ(outcome.output, kBanner + "<failed>EInOutError: Dateizugriff verweigert\r\n");
  EXPECT_TRUE(script().saved.empty());
}

// With no usable console the failure cannot be printed as a line, so it must reach standard error.
TEST_F(EncoderRunFaults, UnusableOutputEndsThroughTheLastResortReport) {
  script().outputUsable = false;
  const Outcome outcome = Run();
  EXPECT_TRUE(outcome.endedByReport);
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(script().standardError,
            "Exception EInOutError in Modul KelmoraEnc.exe bei 00001234.\r\nE/A-Fehler 105.\r\n");
  EXPECT_EQ(script().inputReads, 0u) << "no wait for Enter after an escaped failure";
}

TEST_F(EncoderRunFaults, InputFailureAfterTheRunEscapesWithTheLinesWrittenFirst) {
  script().inputReadErrorCode = 6;
  const Outcome outcome = Run();
  EXPECT_TRUE(outcome.endedByReport);
  EXPECT_EQ(outcome.exitStatus, 1);
  // These 127 bytes do not fill a buffer, so they appear only if the output is flushed even though
  // the wait for Enter fails.
  EXPECT_EQ(outcome.output, kBanner + "2 Bytes am Ende entfernt\r\nErfolgreich kodiert!\r\n");
  EXPECT_EQ(script().standardError,
            "Exception EInOutError in Modul KelmoraEnc.exe bei 00001234.\r\nE/A-Fehler 6.\r\n");

  SetUp();
  // Opening the input fails here instead of reading it, and the report must carry that code.
  script().inputOpenErrorCode = 104;
  EXPECT_TRUE(Run().endedByReport);
  EXPECT_EQ(script().standardError,
            "Exception EInOutError in Modul KelmoraEnc.exe bei 00001234.\r\nE/A-Fehler 104.\r\n");
}

TEST_F(EncoderRunFaults, WaitEndsAtTheFirstLineFeedOrAtTheEndOfInput) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    std::size_t readsExpected;
  };
  // The expected reads follow from where the wait ends: a line feed in block two takes 2 and
  // leaves "more" unread, 0x1A in block one takes 1, and an empty input takes 1 to find its end.
  // "abc" alone takes 2, the second read finding the end.
  const Case cases[] = {
      {"line feed in the second block", {"abc", "de\r\nfg", "more\n"}, 2},
      {"0x1A ends the input wherever it stands",
       {"ab\x1A"
        "cd",
        "more\n"},
       1},
      {"no input at all", {}, 1},
      {"input ends without a line feed", {"abc"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script().inputBlocks = c.blocks;
    const Outcome outcome = Run();
    // However the wait ends, the status stays that of the successful run.
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_FALSE(outcome.endedByReport);
    EXPECT_EQ(script().inputReads, c.readsExpected);
  }
}

}  // namespace
}  // namespace kelmora
