// Checking a whole .zlib file held in memory, alone or against its source:
// KelmoraDec's --check over buffers.
#include <algorithm>
#include <cstring>

#include "decoder/byte_source.h"
#include "decoder/payload_comparison.h"
#include "decoder/payload_sink.h"
#include "decoder/snapshot_decoder.h"
#include "kelmora.h"
#include "lib/api_failure.h"
#include "lib/api_key.h"

namespace {

// Runs the streaming decoder over a file held in memory, only to learn whether it decodes. Both
// entry points check their arguments first, then call Decode inside Guarded, which answers
// failures as codes. They differ in the sink: one drops the payload, the other compares it with
// the source that BufferSource deals out.
class BufferSource : public kelmora::ByteSource {
 public:
  BufferSource(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), left_(size) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override {
    // With 10 bytes left and a capacity of 4, the calls return 4, 4, 2 and then 0. The copy is
    // skipped at 0 because an empty source may be a null pointer, which memcpy must not be given.
    const std::size_t count = std::min(capacity, left_);
    if (count > 0) std::memcpy(buffer, bytes_, count);
    bytes_ += count;
    left_ -= count;
    return count;
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t left_;
};

// Takes the key without its length, so callers must have passed IsKeyUsable first. An empty file
// still reaches Finish.
void Decode(const std::uint8_t* file, std::size_t fileSize, const std::uint8_t* key,
            kelmora::PayloadSink& sink) {
  kelmora::SnapshotDecoder decoder(sink, kelmora::api::KeyFrom(key));
  if (fileSize > 0) decoder.Feed(file, fileSize);
  decoder.Finish();
}

}  // namespace

extern "C" KELMORA_API kelmora_code KELMORA_CALL kelmora_check(const uint8_t* file,
                                                               size_t file_size, const uint8_t* key,
                                                               size_t key_size,
                                                               kelmora_failure* failure) {
  if (kelmora::api::IsUnusable(failure)) return KELMORA_ERR_ARGUMENT;
  // A null file of size 0 passes as an empty file.
  if (file == nullptr && file_size > 0) {
    return kelmora::api::ArgumentFailure(failure, "file ist NULL");
  }
  if (!kelmora::api::IsKeyUsable(key, key_size)) return kelmora::api::KeyFailure(failure);
  return kelmora::api::Guarded(failure, [&] {
    kelmora::DiscardingSink nothing;
    Decode(file, file_size, key, nothing);
  });
}

extern "C" KELMORA_API kelmora_code KELMORA_CALL kelmora_check_against(
    const uint8_t* file, size_t file_size, const uint8_t* source, size_t source_size,
    const uint8_t* key, size_t key_size, kelmora_failure* failure) {
  if (kelmora::api::IsUnusable(failure)) return KELMORA_ERR_ARGUMENT;
  if (file == nullptr && file_size > 0) {
    return kelmora::api::ArgumentFailure(failure, "file ist NULL");
  }
  if (source == nullptr && source_size > 0) {
    return kelmora::api::ArgumentFailure(failure, "source ist NULL");
  }
  if (!kelmora::api::IsKeyUsable(key, key_size)) return kelmora::api::KeyFailure(failure);
  return kelmora::api::Guarded(failure, [&] {
    // Declared before the comparison that reads from it, so it outlives it.
    BufferSource sourceBytes(source, source_size);
    kelmora::PayloadComparison comparison(sourceBytes);
    Decode(file, file_size, key, comparison);
    // Only after Decode has the comparison been given the whole payload.
    comparison.Finish();
  });
}
