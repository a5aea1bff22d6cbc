// Encoding a caller's buffer: the same stages KelmoraEnc runs between loading
// a file and saving it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/exceptions.h"
#include "core/memory_stream.h"
#include "encoder/encoder_stages.h"
#include "kelmora.h"
#include "lib/api_failure.h"
#include "lib/api_key.h"

namespace {

class NoObserver : public kelmora::RoadObserver {};

}  // namespace

extern "C" KELMORA_API kelmora_code KELMORA_CALL
kelmora_encode(const uint8_t* input, size_t input_size, const uint8_t* key, size_t key_size,
               const kelmora_encode_options* options, uint8_t** output, size_t* output_size,
               kelmora_failure* failure) {
  if (kelmora::api::IsUnusable(failure)) return KELMORA_ERR_ARGUMENT;
  if (output != nullptr) *output = nullptr;
  if (output_size != nullptr) *output_size = 0;
  if (input == nullptr && input_size > 0) {
    return kelmora::api::ArgumentFailure(failure, "input ist NULL");
  }
  if (!kelmora::api::IsKeyUsable(key, key_size)) return kelmora::api::KeyFailure(failure);
  if (options != nullptr && options->size < sizeof(kelmora_encode_options)) {
    return kelmora::api::ArgumentFailure(failure, "options->size ist zu klein");
  }
  if (output == nullptr || output_size == nullptr) {
    return kelmora::api::ArgumentFailure(failure, "output oder output_size ist NULL");
  }
  return kelmora::api::Guarded(failure, [&] {
    kelmora::MemoryStream first;
    kelmora::MemoryStream second;
    kelmora::LoadInputBytes(input, input_size, first);
    NoObserver observer;
    // One thread, the caller's, unless the caller asks for more.
    const unsigned threads = options != nullptr ? options->threads : 1;
    kelmora::EncodeLoadedFile(first, second, observer, kelmora::api::KeyFrom(key), threads);
    const auto size = static_cast<std::size_t>(second.Size());
    // Handed out with malloc, so that kelmora_free can take it back whatever
    // the caller's runtime.
    auto* const bytes = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(size, 1)));
    if (bytes == nullptr) kelmora::RaiseOutOfMemory();
    std::memcpy(bytes, second.Data(), size);
    *output = bytes;
    *output_size = size;
  });
}

extern "C" KELMORA_API void KELMORA_CALL kelmora_free(void* block) {
  std::free(block);
}
