// The streaming decoders behind kelmora_decoder_*: KelmoraDec's own engine,
// with its failures answered as codes and kept, so that a decoder that
// failed answers every later call alike. One hands the payload to a
// callback; a comparing one holds it against a source it reads itself.
#include <cstring>
#include <memory>

#include "decoder/byte_source.h"
#include "decoder/payload_comparison.h"
#include "decoder/payload_sink.h"
#include "decoder/snapshot_decoder.h"
#include "kelmora.h"
#include "lib/api_failure.h"
#include "lib/api_key.h"

namespace {

class CallbackSink : public kelmora::PayloadSink {
 public:
  CallbackSink(kelmora_payload_callback callback, void* context)
      : callback_(callback), context_(context) {}
  void Accept(const std::uint8_t* bytes, std::size_t count) override {
    if (callback_ != nullptr && callback_(context_, bytes, count) != 0) {
      throw kelmora::api::CallbackStopped{};
    }
  }

 private:
  kelmora_payload_callback callback_;
  void* context_;
};

class CallbackSource : public kelmora::ByteSource {
 public:
  CallbackSource(kelmora_source_callback callback, void* context)
      : callback_(callback), context_(context) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override {
    const std::size_t count = callback_(context_, buffer, capacity);
    if (count > capacity) throw kelmora::api::CallbackStopped{};
    return count;
  }

 private:
  kelmora_source_callback callback_;
  void* context_;
};

// The source and the comparison that reads it, made before the engine that
// hands the comparison its payload.
struct Comparing {
  Comparing(kelmora_source_callback callback, void* context)
      : source(callback, context), comparison(source) {}
  CallbackSource source;
  kelmora::PayloadComparison comparison;
};

enum class DecoderState { Open, Finished, Failed };

}  // namespace

struct kelmora_decoder {
  kelmora_decoder(const kelmora::ScrambleKeyBytes& key, kelmora_payload_callback callback,
                  void* context)
      : sink(callback, context), engine(sink, key) {}
  kelmora_decoder(const kelmora::ScrambleKeyBytes& key, kelmora_source_callback source,
                  void* context)
      : sink(nullptr, nullptr),
        comparing(std::make_unique<Comparing>(source, context)),
        engine(comparing->comparison, key) {}

  // Runs one step of the engine; a failure is kept for the later calls, and
  // the file has no step after its end. A call from the decoder's own
  // callback would run the engine inside its own step: it is refused and
  // leaves the decoder as it is.
  template <class Step>
  kelmora_code Run(kelmora_failure* failure, Step&& step) {
    if (stepRunning) {
      return kelmora::api::ArgumentFailure(failure,
                                           "Der Decoder wurde aus seinem eigenen Callback gerufen");
    }
    if (state == DecoderState::Finished) {
      return kelmora::api::ArgumentFailure(failure, "Der Decoder ist schon abgeschlossen");
    }
    if (state == DecoderState::Failed) {
      kelmora::api::CopyFailure(kept, failure);
      return kept.code;
    }
    stepRunning = true;
    const kelmora_code code = kelmora::api::Guarded(&kept, step);
    stepRunning = false;
    if (code != KELMORA_OK) state = DecoderState::Failed;
    kelmora::api::CopyFailure(kept, failure);
    return code;
  }

  CallbackSink sink;
  std::unique_ptr<Comparing> comparing;
  kelmora::SnapshotDecoder engine;
  DecoderState state = DecoderState::Open;
  // While a step runs, its callback may be running: the decoder then takes
  // no call but the counters'.
  bool stepRunning = false;
  kelmora_failure kept = KELMORA_FAILURE_INIT;
};

namespace {

template <class Callback>
kelmora_code NewDecoder(kelmora_decoder** decoder, const uint8_t* key, size_t key_size,
                        Callback callback, void* context, kelmora_failure* failure) {
  if (kelmora::api::IsUnusable(failure)) return KELMORA_ERR_ARGUMENT;
  if (decoder == nullptr) return kelmora::api::ArgumentFailure(failure, "decoder ist NULL");
  *decoder = nullptr;
  if (!kelmora::api::IsKeyUsable(key, key_size)) return kelmora::api::KeyFailure(failure);
  return kelmora::api::Guarded(failure, [&] {
    *decoder =
        std::make_unique<kelmora_decoder>(kelmora::api::KeyFrom(key), callback, context).release();
  });
}

}  // namespace

extern "C" KELMORA_API kelmora_code KELMORA_CALL
kelmora_decoder_new(kelmora_decoder** decoder, const uint8_t* key, size_t key_size,
                    kelmora_payload_callback callback, void* context, kelmora_failure* failure) {
  return NewDecoder(decoder, key, key_size, callback, context, failure);
}

extern "C" KELMORA_API kelmora_code KELMORA_CALL kelmora_decoder_new_comparing(
    kelmora_decoder** decoder, const uint8_t* key, size_t key_size, kelmora_source_callback source,
    void* context, kelmora_failure* failure) {
  if (source == nullptr && !kelmora::api::IsUnusable(failure)) {
    if (decoder != nullptr) *decoder = nullptr;
    return kelmora::api::ArgumentFailure(failure, "source ist NULL");
  }
  return NewDecoder(decoder, key, key_size, source, context, failure);
}

extern "C" KELMORA_API kelmora_code KELMORA_CALL kelmora_decoder_feed(kelmora_decoder* decoder,
                                                                      const uint8_t* bytes,
                                                                      size_t count,
                                                                      kelmora_failure* failure) {
  if (kelmora::api::IsUnusable(failure)) return KELMORA_ERR_ARGUMENT;
  if (decoder == nullptr) return kelmora::api::ArgumentFailure(failure, "decoder ist NULL");
  if (bytes == nullptr && count > 0) {
    return kelmora::api::ArgumentFailure(failure, "bytes ist NULL");
  }
  return decoder->Run(failure, [&] {
    if (count > 0) decoder->engine.Feed(bytes, count);
  });
}

extern "C" KELMORA_API kelmora_code KELMORA_CALL kelmora_decoder_finish(kelmora_decoder* decoder,
                                                                        kelmora_failure* failure) {
  if (kelmora::api::IsUnusable(failure)) return KELMORA_ERR_ARGUMENT;
  if (decoder == nullptr) return kelmora::api::ArgumentFailure(failure, "decoder ist NULL");
  const kelmora_code code = decoder->Run(failure, [&] {
    decoder->engine.Finish();
    if (decoder->comparing) decoder->comparing->comparison.Finish();
  });
  if (code == KELMORA_OK) decoder->state = DecoderState::Finished;
  return code;
}

extern "C" KELMORA_API uint64_t KELMORA_CALL
kelmora_decoder_bytes_read(const kelmora_decoder* decoder) {
  return decoder == nullptr ? 0 : decoder->engine.BytesRead();
}

extern "C" KELMORA_API uint64_t KELMORA_CALL
kelmora_decoder_payload_size(const kelmora_decoder* decoder) {
  return decoder == nullptr ? 0 : decoder->engine.PayloadSize();
}

extern "C" KELMORA_API void KELMORA_CALL kelmora_decoder_free(kelmora_decoder* decoder) {
  // Freed from its own callback, the decoder would be gone under the step
  // that called it.
  if (decoder != nullptr && decoder->stepRunning) return;
  delete decoder;
}
