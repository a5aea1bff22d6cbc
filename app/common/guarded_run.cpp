#include "app/common/guarded_run.h"

#include "app/common/last_resort_report.h"
#include "core/exceptions.h"
#include "platform/console.h"
#include "platform/process.h"

namespace kelmora {

namespace {

[[noreturn]] void ReportAndEnd(ConsoleLines& console, const Exception& failure) {
  console.Flush();
  const platform::CodeLocation location = platform::LocateCode(failure.RaiseAddress());
  platform::WriteStandardErrorReport(FormatLastResortReport(
      failure.ClassName(), location.moduleFileName, location.offset, failure.Message()));
  platform::EndProcess(1);
}

}  // namespace

int RunGuarded(const std::function<int(ConsoleLines&)>& work) {
  ConsoleLines console;
  int exitStatus = 0;
  try {
    exitStatus = work(console);
  } catch (const Exception& escaped) {
    ReportAndEnd(console, escaped);
  }
  console.Flush();
  return exitStatus;
}

}  // namespace kelmora
