// Where KelmoraEnc's time goes: runs the tool's road over one input and prints
// the wall time, CPU time, the kernel's part of it and the page faults of
// each stage. First touches of fresh memory show as system time and faults.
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
  StageClock() {
    std::printf("%-22s %10s %10s %10s %8s\n", "stage", "wall s", "CPU s", "system s", "faults");
  }
  void StageDone(RoadStage stage, const kelmora::MemoryStream&,
                 const kelmora::MemoryStream&) override {
    const auto now = std::chrono::steady_clock::now();
    const kelmora::bench::ProcessUsage usage = kelmora::bench::CurrentProcessUsage();
    Print(StageName(stage), now - last_, lastUsage_, usage);
    last_ = now;
    lastUsage_ = usage;
  }
  void Total() const { Print("total", last_ - start_, startUsage_, lastUsage_); }

 private:
  static void Print(const char* name, std::chrono::duration<double> wall,
                    const kelmora::bench::ProcessUsage& from,
                    const kelmora::bench::ProcessUsage& to) {
    std::printf("%-22s %10.4f %10.4f %10.4f %8lld\n", name, wall.count(),
                to.cpuSeconds - from.cpuSeconds, to.systemSeconds - from.systemSeconds,
                to.pageFaults - from.pageFaults);
  }

  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_ = start_;
  kelmora::bench::ProcessUsage startUsage_ = kelmora::bench::CurrentProcessUsage();
  kelmora::bench::ProcessUsage lastUsage_ = startUsage_;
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
