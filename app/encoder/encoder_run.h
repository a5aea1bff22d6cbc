#pragma once

namespace kelmora {

// The tool's whole process: banner, the pipeline over two memory streams,
// the success or failure line, the wait for Enter. Returns the exit status:
// 0 after success, 1 after a reported failure or one that escaped to the
// last-resort report.
int RunEncoder(int argc, char** argv);

}  // namespace kelmora
