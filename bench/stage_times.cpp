// Where KelmoraEnc's time goes: runs the tool's road over one input, stage by
// stage as the run does it, and prints the wall and CPU time of each stage.
//
//   stage_times <input>
//
// Writes <input>.zlib like the tool.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "bench/cpu_clock.h"
#include "core/exceptions.h"
#include "core/memory_stream.h"
#include "encoder/base64_lines.h"
#include "encoder/compressed_output.h"
#include "encoder/payload.h"
#include "encoder/scrambler.h"
#include "platform/platform.h"

namespace {

class StageClock {
 public:
  StageClock() { std::printf("%-22s %10s %10s\n", "stage", "wall s", "CPU s"); }
  void Lap(const char* stage) {
    const auto now = std::chrono::steady_clock::now();
    const double cpu = kelmora::bench::ProcessCpuSeconds();
    const std::chrono::duration<double> lap = now - last_;
    std::printf("%-22s %10.4f %10.4f\n", stage, lap.count(), cpu - lastCpu_);
    last_ = now;
    lastCpu_ = cpu;
  }
  void Total() const {
    const std::chrono::duration<double> total = last_ - start_;
    std::printf("%-22s %10.4f %10.4f\n", "total", total.count(), lastCpu_ - startCpu_);
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_ = start_;
  double startCpu_ = kelmora::bench::ProcessCpuSeconds();
  double lastCpu_ = startCpu_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: stage_times <input>\n", stderr);
    return 2;
  }
  kelmora::PrepareOutOfMemoryFailure();
  kelmora::platform::InitializeProcess();
  const kelmora::Text path = kelmora::platform::InputPathArgument(argc, argv);
  kelmora::MemoryStream first;
  kelmora::MemoryStream second;
  try {
    StageClock clock;
    kelmora::LoadInputFile(path, first);
    clock.Lap("LoadInputFile");
    const std::int32_t payloadEnd = kelmora::FindPayloadEnd(first);
    kelmora::SkipByteOrderMark(first);
    clock.Lap("payload bounds");
    kelmora::ScramblePayload(first, payloadEnd, second);
    clock.Lap("ScramblePayload");
    first.Clear();
    clock.Lap("release input");
    kelmora::EncodeBase64Lines(second, first);
    clock.Lap("EncodeBase64Lines");
    second.Clear();
    clock.Lap("release payload");
    kelmora::CompressText(first, second);
    clock.Lap("CompressText");
    first.Clear();
    clock.Lap("release text");
    kelmora::SaveStreamToFile(second, path + u".zlib");
    clock.Lap("SaveStreamToFile");
    second.Clear();
    clock.Lap("release output");
    clock.Total();
  } catch (const kelmora::Exception& failure) {
    std::fprintf(stderr, "stage_times: %s\n", failure.ClassName());
    return 1;
  }
  return 0;
}
