#include "encoder/encoder_road.h"

#include "encoder/input_file.h"
#include "encoder/output_file.h"

namespace kelmora {

void EncodeFile(const Text& inputPath, RoadObserver& observer) {
  MemoryStream first;
  MemoryStream second;
  LoadInputFile(inputPath, first);
  observer.StageDone(RoadStage::Load, first, second);
  // The program uses every processor it may.
  EncodeLoadedFile(first, second, observer, ScrambleKey, 0);
  if (const Text earlier = SaveStreamToFile(second, OutputPathFor(inputPath)); !earlier.empty()) {
    observer.EarlierBackupFound(earlier);
  }
  observer.StageDone(RoadStage::Save, first, second);
  second.Clear();
  observer.StageDone(RoadStage::ReleaseOutput, first, second);
}

Text OutputPathFor(const Text& inputPath) {
  return inputPath + u".zlib";
}

}  // namespace kelmora
