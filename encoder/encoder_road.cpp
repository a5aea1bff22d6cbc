#include "encoder/encoder_road.h"

#include "encoder/input_file.h"
#include "encoder/output_file.h"

namespace kelmora {

void EncodeFile(const Text& inputPath, RoadObserver& observer) {
  MemoryStream first;
  MemoryStream second;
  LoadInputFile(inputPath, first);
  observer.StageDone(RoadStage::Load, first, second);
  EncodeLoadedFile(first, second, observer);
  SaveStreamToFile(second, OutputPathFor(inputPath));
  observer.StageDone(RoadStage::Save, first, second);
  second.Clear();
  observer.StageDone(RoadStage::ReleaseOutput, first, second);
}

Text OutputPathFor(const Text& inputPath) {
  return inputPath + u".zlib";
}

}  // namespace kelmora
