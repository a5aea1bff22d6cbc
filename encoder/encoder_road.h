#pragma once

#include "base/text.h"
#include "encoder/encoder_stages.h"

namespace kelmora {

// The whole road: loads the file at inputPath, encodes it and saves the result
// beside it, under its name with ".zlib" appended. No more than two forms of
// the data are held at any time.
void EncodeFile(const Text& inputPath, RoadObserver& observer);

// Where EncodeFile saves: the input path with ".zlib" appended.
Text OutputPathFor(const Text& inputPath);

}  // namespace kelmora
