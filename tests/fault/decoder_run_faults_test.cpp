// KelmoraDec's whole run in-process against the scripted platform: what its
// save leaves at the output path when the save fails at each of its steps,
// when something takes the output's name during the run, and when the input
// turns out damaged after part of the payload has been written.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/decoder/decoder_run.h"
#include "tests/build_key.h"
#include "tests/fault/scripted_platform.h"
#include "tests/unit/reference_codecs.h"

namespace kelmora {
namespace {

using platform::SaveRoute;

const Text kInput = u"snap.txt.zlib";
const Text kOutput = u"snap.txt";  // the name KelmoraDec derives from the input
const std::string kOld = "old output, still good";
const std::string kMadeMeanwhile = "made by another program during the run";

// Long enough that the decoder hands the payload to the save in more than
// one piece, so that faults and a name taken meanwhile fall between pieces.
const std::string& Payload() {
  static const std::string payload = [] {
    std::string bytes(100000, '\0');
    std::uint32_t state = 1;
    for (char& byte : bytes) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<char>(state >> 24);
    }
    return bytes;
  }();
  return payload;
}

// What each path holds, by name, so that a failure tells which content went
// where instead of printing 100000 bytes.
using Listing = std::map<std::string, std::string>;

Listing Listed(const std::map<Text, std::string>& files) {
  Listing listing;
  for (const auto& [path, content] : files) {
    const std::string name(path.begin(), path.end());  // the tests' paths are ASCII
    if (content == kOld) {
      listing[name] = "old output";
    } else if (content == kMadeMeanwhile) {
      listing[name] = "file made meanwhile";
    } else if (content == Payload()) {
      listing[name] = "payload";
    } else {
      listing[name] = std::to_string(content.size()) + " other bytes";
    }
  }
  return listing;
}

// The text KelmoraEnc compresses, made from its rules rather than by its
// code: the build's key added to each byte, Base64 with a line feed after
// every 15th group (before that group's padding) and one more at the end.
std::string EncodedText(const std::string& payload) {
  std::vector<std::uint8_t> scrambled(payload.begin(), payload.end());
  for (std::size_t i = 0; i < scrambled.size(); ++i) {
    scrambled[i] =
        static_cast<std::uint8_t>(scrambled[i] + test::kBuildKey[i % test::kBuildKey.size()]);
  }
  const std::string base64 = test::Base64Encode(scrambled);
  std::string text;
  for (std::size_t at = 0, group = 1; at < base64.size(); at += 4, ++group) {
    const std::string chars = base64.substr(at, 4);
    if (group % 15 != 0) {
      text += chars;
      continue;
    }
    const std::size_t padding = chars.find('=');
    text += chars.substr(0, padding);
    text += '\n';
    if (padding != std::string::npos) text += chars.substr(padding);
  }
  return text + '\n';
}

// One zlib stream, made by zlib itself.
std::string ZlibOf(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
               reinterpret_cast<const Bytef*>(text.data()),
               static_cast<uLong>(text.size())) != Z_OK) {
    throw std::runtime_error("compress");
  }
  out.resize(size);
  return out;
}

std::string Hex(std::uint32_t value) {
  char digits[11];
  static_cast<void>(std::snprintf(digits, sizeof digits, "0x%08X", static_cast<unsigned>(value)));
  return digits;
}

const std::string kDecoded = "100000 Bytes Nutzdaten\r\nErfolgreich dekodiert!\r\n";
const std::string kWriteFailure = "EWriteError: Stream-Schreibfehler\r\n";

struct Outcome {
  int exitStatus = -1;
  bool endedByReport = false;  // ended through the last-resort report
  std::string console;         // all bytes written to standard output
};

class DecoderRunFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted::Current() = scripted::Script{};
    script().files[kInput] = ZlibOf(EncodedText(Payload()));
    script().systemErrorTexts[5] = u"Access is denied.\r\n";
  }

  static scripted::Script& script() { return scripted::Current(); }

  static Outcome Run(std::vector<Text> arguments) {
    script().arguments = std::move(arguments);
    Outcome outcome;
    try {
      outcome.exitStatus = RunDecoder(0, nullptr);
    } catch (const scripted::ProcessEnded& ended) {
      outcome.exitStatus = ended.exitStatus;
      outcome.endedByReport = true;
    }
    for (const std::string& write : script().writes) outcome.console += write;
    return outcome;
  }
};

// Without -f the decoded file only ever takes a free name: an output that is
// there at the start, or that appears while the payload is being written, is
// refused and kept as it is.
TEST_F(DecoderRunFaults, WithoutForceAnOutputThatIsThereIsKeptUpToTheCommit) {
  const std::string refused =
      "EFCreateError: Datei \"C:\\work\\snap.txt\" existiert bereits; -f ersetzt sie\r\n";
  struct Case {
    const char* name;
    bool thereBefore;
    int plantAtWrite;
    Listing disk;
  };
  const Case cases[] = {
      {"output there before the run", true, 0, {{"snap.txt", "old output"}}},
      {"name taken after the first piece of the payload",
       false,
       1,
       {{"snap.txt", "file made meanwhile"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.thereBefore) script().saved[kOutput] = kOld;
    script().plantAtWrite = c.plantAtWrite;
    script().planted = kMadeMeanwhile;
    const Outcome outcome = Run({kInput});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_FALSE(outcome.endedByReport);
    EXPECT_EQ(outcome.console, refused);
    EXPECT_EQ(Listed(script().saved), c.disk);
    EXPECT_TRUE(script().backups.empty());
  }
}

// With -f each failed step of either route leaves the old output whole, or,
// where it cannot be put back after an overwrite, its content in a backup.
TEST_F(DecoderRunFaults, ForcedSaveLeavesTheOldOutputOrABackupOfItOrThePayload) {
  struct Faults {  // system error codes of the failing steps; 0: the step succeeds
    int create = 0;
    int write = 0;  // the new file's or the spool's writes
    int backup = 0;
    int overwrite = 0;
    int restore = 0;
    int close = 0;  // closing the output written in place
  };
  struct Case {
    const char* name;
    SaveRoute route;
    Faults faults;
    std::string console;
    Listing disk;     // what the output path holds afterwards
    Listing backups;  // backups left behind, by output path
  };
  using enum SaveRoute;
  const std::string& decoded = kDecoded;
  const std::string& failed = kWriteFailure;
  const std::string notCreated =
      "EFCreateError: Datei \"C:\\work\\snap.txt\" kann nicht erstellt werden. Access is "
      "denied\r\n";
  const Listing old = {{"snap.txt", "old output"}};
  const Listing payload = {{"snap.txt", "payload"}};
  const Listing none;
  // The stand-in's overwrite fails after half the payload, leaving the
  // output neither old nor new: where it cannot be put back, the backup is
  // what counts.
  const Listing half = {{"snap.txt", "50000 other bytes"}};
  const std::string backupNamed =
      "EWriteError: Stream-Schreibfehler; der alte Inhalt liegt in "
      "\"C:\\work\\.snap.txt.kelmora-backup-test\"\r\n";
  const Case cases[] = {
      {"replaced", Replace, {}, decoded, payload, none},
      {"new file not made", Replace, {.create = 5}, notCreated, old, none},
      {"new file not written", Replace, {.write = 28}, failed, old, none},
      {"written in place", InPlace, {}, decoded, payload, none},
      {"spool not written", InPlace, {.write = 28}, failed, old, none},
      {"backup not made", InPlace, {.backup = 28}, failed, old, none},
      {"overwrite fails halfway", InPlace, {.overwrite = 5}, failed, old, none},
      {"old content not put back", InPlace, {.overwrite = 5, .restore = 5}, backupNamed, half, old},
      {"close reports a failed write", InPlace, {.close = 5}, backupNamed, payload, old},
      {"written directly", Direct, {}, decoded, payload, none},
      {"spool of a direct output not written", Direct, {.write = 28}, failed, old, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script().saved[kOutput] = kOld;
    script().saveRoute = c.route;
    script().saveCreateErrorCode = c.faults.create;
    script().saveWriteErrorCode = c.faults.write;
    script().backupErrorCode = c.faults.backup;
    script().overwriteErrorCode = c.faults.overwrite;
    script().restoreErrorCode = c.faults.restore;
    script().closeErrorCode = c.faults.close;
    const Outcome outcome = Run({u"-f", kInput});
    EXPECT_EQ(outcome.exitStatus, c.console == kDecoded ? 0 : 1);
    EXPECT_FALSE(outcome.endedByReport);
    EXPECT_EQ(outcome.console, c.console);
    EXPECT_EQ(Listed(script().saved), c.disk);
    EXPECT_EQ(Listed(script().backups), c.backups);
  }
}

// The checksum at the end of the input is only checked once the payload
// before it has gone to the save; the output must still be what it was.
TEST_F(DecoderRunFaults, DamagedInputLeavesTheOutputAsItWas) {
  const std::string text = EncodedText(Payload());
  const std::uint32_t adler = test::Adler32(std::vector<std::uint8_t>(text.begin(), text.end()));
  std::string damagedInput = ZlibOf(text);
  damagedInput.back() = static_cast<char>(damagedInput.back() ^ 1);
  const std::string damaged =
      "EZDecompressionError: Adler-32-Pr\xFC"
      "fsumme falsch bei Byte-Offset " +
      std::to_string(damagedInput.size() - 4) + ": gespeichert " + Hex(adler ^ 1) + ", berechnet " +
      Hex(adler) + "\r\n";
  struct Case {
    const char* name;
    bool force;
    SaveRoute route;
    Listing disk;
  };
  const Case cases[] = {
      {"no output yet", false, SaveRoute::Replace, {}},
      {"-f, output replaced", true, SaveRoute::Replace, {{"snap.txt", "old output"}}},
      {"-f, output written in place", true, SaveRoute::InPlace, {{"snap.txt", "old output"}}},
      {"-f, a file or device written directly",
       true,
       SaveRoute::Direct,
       {{"snap.txt", "old output"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script().files[kInput] = damagedInput;
    if (c.force) script().saved[kOutput] = kOld;
    script().saveRoute = c.route;
    const Outcome outcome =
        Run(c.force ? std::vector<Text>{u"-f", kInput} : std::vector<Text>{kInput});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_FALSE(outcome.endedByReport);
    EXPECT_EQ(outcome.console, damaged);
    EXPECT_GT(script().saveWrites, 0) << "the fault must come after payload reached the save";
    EXPECT_EQ(Listed(script().saved), c.disk);
    EXPECT_TRUE(script().backups.empty());
    EXPECT_EQ(script().closedFiles, script().openedFiles);
  }
}

}  // namespace
}  // namespace kelmora
