#include "app/common/program_main.h"

#include "core/exceptions.h"
#include "platform/process.h"

namespace kelmora {

void ProgramMain(int argc, char** argv, ProgramRun run) {
  PrepareOutOfMemoryFailure();
  platform::InitializeProcess();
  platform::EndProcess(run(argc, argv));
}

}  // namespace kelmora
