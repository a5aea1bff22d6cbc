#include "encoder/encoder_road.h"

#include "encoder/input_file.h"
#include "encoder/output_file.h"

namespace kelmora {

void EncodeFile(const Text& inputPath, RoadObserver& observer) {
  MemoryStream first;
  MemoryStream second;
  LoadInputFile(inputPath, first);
  observer.StageDone(RoadStage::Load, first, second);
  // The program takes every processor it may use.
  EncodeLoadedFile(first, second, observer, ScrambleKey, 0);
  SaveStreamToFile(second, inputPath + u".zlib");
  observer.StageDone(RoadStage::Save, first, second);
  second.Clear();
  observer.StageDone(RoadStage::ReleaseOutput, first, second);
}

}  // namespace kelmora
