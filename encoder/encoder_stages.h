#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "core/memory_stream.h"
#include "format/scramble_key.h"

namespace kelmora {

// The stages of the encoder's road, in the order it takes them.
enum class RoadStage {
  Load,            // the input file, whole, into the first stream
  PayloadEnd,      // trailing CR/LF found
  ByteOrderMark,   // position at the payload's start
  Scramble,        // the payload, keyed, into the second stream
  ReleaseInput,    // first stream emptied
  Base64,          // the Base64 lines into the first stream
  ReleasePayload,  // second stream emptied
  Compress,        // one zlib stream into the second stream
  ReleaseText,     // first stream emptied
  Save,            // the second stream saved as the output file
  ReleaseOutput,   // second stream emptied
};

// Watches the road: the run prints its count line from here, the benchmark
// takes its laps and the fuzzer its stage marks. A failure raised here stops
// the road as a failing stage would.
class RoadObserver {
 public:
  virtual ~RoadObserver() = default;

  // The payload ends trailingCount CR/LF bytes before the end of the file.
  // Comes after PayloadEnd and before anything is scrambled or saved.
  virtual void TrailingLineEndsFound(std::int64_t /*trailingCount*/) {}

  // The save found a backup of the old output that an earlier, killed save
  // left, and left it as it is. Comes before StageDone(Save).
  virtual void EarlierBackupFound(const Text& /*backupPath*/) {}

  // stage has just been done; first and second are the road's two streams.
  virtual void StageDone(RoadStage /*stage*/, const MemoryStream& /*first*/,
                         const MemoryStream& /*second*/) {}
};

// The Load stage for bytes already in memory: the stream takes a copy of
// them, within the same limit as a file.
void LoadInputBytes(const std::uint8_t* bytes, std::size_t count, MemoryStream& stream);

// The stages between Load and Save: first holds the whole file on entry; on
// return the zlib stream is in second and first is empty. No file is touched:
// the library encodes a caller's buffer with the same stages. threads is the
// most threads the stages may take, the caller's counted: 1 keeps them on
// the caller's thread, 0 leaves the count to the system (the programs).
void EncodeLoadedFile(MemoryStream& first, MemoryStream& second, RoadObserver& observer,
                      const ScrambleKeyBytes& key, unsigned threads);

}  // namespace kelmora
