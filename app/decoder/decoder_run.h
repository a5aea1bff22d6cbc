#pragma once

namespace kelmora {

// KelmoraDec's whole process: reads the command line, decodes or checks, and
// writes the result or failure line. Returns the exit status: 0 after
// success, 1 after a failure, 2 after a usage error. A failure the console
// cannot report ends the process through the last-resort report instead.
int RunDecoder(int argc, char** argv);

}  // namespace kelmora
