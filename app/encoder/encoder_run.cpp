#include "app/encoder/encoder_run.h"

#include "app/common/console_lines.h"
#include "app/common/guarded_run.h"
#include "core/exceptions.h"
#include "core/messages.h"
#include "encoder/encoder_road.h"
#include "platform/console.h"
#include "platform/process.h"

namespace kelmora {

namespace {

constexpr char16_t kBanner[] =
    u"Kelmora-Snapshot-Enkoder v1.1 // https://kelmora.example // 10. Dezember 2016";

// The run's part of the road: the count line, once the payload's end is known.
class CountLine : public RoadObserver {
 public:
  explicit CountLine(ConsoleLines& console) : console_(console) {}
  void TrailingLineEndsFound(std::int64_t trailingCount) override {
    console_.WriteLine({DecimalText(trailingCount), u" Bytes am Ende entfernt"});
  }
  void EarlierBackupFound(const Text& backupPath) override {
    console_.WriteLine({EarlierBackupLine(backupPath)});
  }

 private:
  ConsoleLines& console_;
};

}  // namespace

int RunEncoder(int argc, char** argv) {
  return RunGuarded([argc, argv](ConsoleLines& console) {
    int exitStatus = 0;
    try {
      const Text inputPath = platform::InputPathArgument(argc, argv);
      // Output saved into the file standard output writes to (a link to
      // /dev/stdout, the file of "> out") must not get the lines in it.
      if (platform::PathIsStandardOutput(OutputPathFor(inputPath))) {
        console.MoveLinesToStandardError();
      }
      console.WriteLine({kBanner});
      CountLine countLine(console);
      EncodeFile(inputPath, countLine);
      console.WriteLine({u"Erfolgreich kodiert!"});
    } catch (const Exception& failure) {
      // The failure line itself is outside this handler: if the console
      // cannot take it, the failure escapes to the last-resort report.
      exitStatus = 1;
      console.WriteLine({AsciiText(failure.ClassName()), u": ", failure.Message()});
    }
    console.WaitForEnter();
    return exitStatus;
  });
}

}  // namespace kelmora
