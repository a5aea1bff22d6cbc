#pragma once

namespace kelmora {

// The program's run: takes the command line, returns the exit status.
using ProgramRun = int (*)(int argc, char** argv);

// Everything main does, the same for both programs: makes the out-of-memory
// failure ready before anything can run out, sets up the process, then ends
// it with run's exit status. Memory that runs out before the run has begun
// ends the process with the out-of-memory line on standard error and status 1.
[[noreturn]] void ProgramMain(int argc, char** argv, ProgramRun run);

}  // namespace kelmora
