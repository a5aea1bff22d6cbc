#include "app/common/program_main.h"

#include <string_view>

#include "core/exceptions.h"
#include "platform/console.h"
#include "platform/process.h"

namespace kelmora {

namespace {

// Memory ran out before the run and its console exist. The line is the one
// the run would show, made without the heap; standard error, since standard
// output may be meant for a payload.
[[noreturn]] void EndOutOfMemoryAtStart() {
  platform::WriteStandardErrorAscii("EOutOfMemory: ");
  platform::WriteStandardErrorAscii(kOutOfMemoryMessage);
  platform::WriteStandardErrorAscii("\r\n");
  platform::EndProcess(1);
}

}  // namespace

void ProgramMain(int argc, char** argv, ProgramRun run) {
  if (!PrepareOutOfMemoryFailure()) EndOutOfMemoryAtStart();
  try {
    platform::InitializeProcess();
  } catch (const EOutOfMemory&) {
    EndOutOfMemoryAtStart();
  }
  platform::EndProcess(run(argc, argv));
}

}  // namespace kelmora
