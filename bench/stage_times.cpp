// Where KelmoraEnc's time goes: runs the tool's road over one input and prints
// the wall and CPU time of each stage.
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
#include "encoder/encoder_road.h"
#include "platform/process.h"

namespace {

using kelmora::RoadStage;

const char* StageName(RoadStage stage) {
  switch (stage) {
    case RoadStage::Load:
      return "LoadInputFile";
    case RoadStage::PayloadEnd:
      return "FindPayloadEnd";
    case RoadStage::ByteOrderMark:
      return "SkipByteOrderMark";
    case RoadStage::Scramble:
      return "ScramblePayload";
    case RoadStage::ReleaseInput:
      return "release input";
    case RoadStage::Base64:
      return "EncodeBase64Lines";
    case RoadStage::ReleasePayload:
      return "release payload";
    case RoadStage::Compress:
      return "CompressText";
    case RoadStage::ReleaseText:
      return "release text";
    case RoadStage::Save:
      return "SaveStreamToFile";
    case RoadStage::ReleaseOutput:
      return "release output";
  }
  return "?";
}

// A lap at the end of every stage of the road.
class StageClock : public kelmora::RoadObserver {
 public:
  StageClock() { std::printf("%-22s %10s %10s\n", "stage", "wall s", "CPU s"); }
  void StageDone(RoadStage stage, const kelmora::MemoryStream&,
                 const kelmora::MemoryStream&) override {
    const auto now = std::chrono::steady_clock::now();
    const double cpu = kelmora::bench::ProcessCpuSeconds();
    const std::chrono::duration<double> lap = now - last_;
    std::printf("%-22s %10.4f %10.4f\n", StageName(stage), lap.count(), cpu - lastCpu_);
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
  try {
    StageClock clock;
    kelmora::EncodeFile(kelmora::platform::InputPathArgument(argc, argv), clock);
    clock.Total();
  } catch (const kelmora::Exception& failure) {
    std::fprintf(stderr, "stage_times: %s\n", failure.ClassName());
    return 1;
  }
  return 0;
}
