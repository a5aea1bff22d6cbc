// The streaming encoder behind kelmora_encoder_*: the file piece by piece,
// its encoded bytes handed to a callback as they are made. Its failures are
// kept as the decoder keeps them.
#include <memory>

#include "encoder/streaming_encoder.h"
#include "kelmora.h"
#include "lib/api_failure.h"
#include "lib/api_key.h"

namespace {

// Encodes a file that arrives in pieces and passes the result on through the caller's callback. A
// handle is created, fed, finished and then freed; feeding and finishing both go through Run,
// which guards the state and keeps a failure for later calls. The engine writes into the sink,
// where a non-zero answer from the callback is thrown as CallbackStopped and comes back from Run
// as a failure code.
class CallbackSink : public kelmora::EncodedSink {
 public:
  CallbackSink(kelmora_output_callback callback, void* context)
      : callback_(callback), context_(context) {}
  void Accept(const std::uint8_t* bytes, std::size_t count) override {
    // Needs no null check, since kelmora_encoder_new refuses a null callback.
    if (callback_(context_, bytes, count) != 0) throw kelmora::api::CallbackStopped{};
  }

 private:
  kelmora_output_callback callback_;
  void* context_;
};

enum class EncoderState { Open, Finished, Failed };

}  // namespace

struct kelmora_encoder {
  kelmora_encoder(const kelmora::ScrambleKeyBytes& key, kelmora_output_callback callback,
                  void* context)
      : sink(callback, context), engine(key, sink) {}

  // As the decoder's: a failure is kept, the finished encoder takes nothing
  // more, and a call from its own callback is refused.
  template <class Step>
  kelmora_code Run(kelmora_failure* failure, Step&& step) {
    // Tested before the state, which is still Open while a step runs. The refusal goes to the
    // caller's failure only; kept and state stay untouched for the running step.
    if (stepRunning) {
      return kelmora::api::ArgumentFailure(failure,
                                           "Der Encoder wurde aus seinem eigenen Callback gerufen");
    }
    if (state == EncoderState::Finished) {
      return kelmora::api::ArgumentFailure(failure, "Der Encoder ist schon abgeschlossen");
    }
    // If the callback stopped one feed, each later feed or finish returns KELMORA_ERR_CALLBACK
    // with the same text, and the engine is not run again.
    if (state == EncoderState::Failed) {
      kelmora::api::CopyFailure(kept, failure);
      return kept.code;
    }
    stepRunning = true;
    // Filled into kept rather than failure, which may be null and belongs to this call alone.
    const kelmora_code code = kelmora::api::Guarded(&kept, step);
    stepRunning = false;
    if (code != KELMORA_OK) state = EncoderState::Failed;
    kelmora::api::CopyFailure(kept, failure);
    return code;
  }

  // Must stay ahead of engine: members are built in this order, and the engine's constructor is
  // given the sink.
  CallbackSink sink;
  kelmora::StreamingEncoder engine;
  EncoderState state = EncoderState::Open;
  bool stepRunning = false;
  kelmora_failure kept = KELMORA_FAILURE_INIT;
};

extern "C" KELMORA_API kelmora_code KELMORA_CALL
kelmora_encoder_new(kelmora_encoder** encoder, const uint8_t* key, size_t key_size,
                    const kelmora_encode_options* options, kelmora_output_callback callback,
                    void* context, kelmora_failure* failure) {
  if (kelmora::api::IsUnusable(failure)) return KELMORA_ERR_ARGUMENT;
  if (encoder == nullptr) return kelmora::api::ArgumentFailure(failure, "encoder ist NULL");
  *encoder = nullptr;
  // From here on a refusal leaves the caller's handle null, as set above.
  if (!kelmora::api::IsKeyUsable(key, key_size)) return kelmora::api::KeyFailure(failure);
  if (options != nullptr && options->size < sizeof(kelmora_encode_options)) {
    return kelmora::api::ArgumentFailure(failure, "options->size ist zu klein");
  }
  if (callback == nullptr) return kelmora::api::ArgumentFailure(failure, "callback ist NULL");
  return kelmora::api::Guarded(failure, [&] {
    *encoder =
        std::make_unique<kelmora_encoder>(kelmora::api::KeyFrom(key), callback, context).release();
  });
}

extern "C" KELMORA_API kelmora_code KELMORA_CALL kelmora_encoder_feed(kelmora_encoder* encoder,
                                                                      const uint8_t* bytes,
                                                                      size_t count,
                                                                      kelmora_failure* failure) {
  if (kelmora::api::IsUnusable(failure)) return KELMORA_ERR_ARGUMENT;
  if (encoder == nullptr) return kelmora::api::ArgumentFailure(failure, "encoder ist NULL");
  if (bytes == nullptr && count > 0) {
    return kelmora::api::ArgumentFailure(failure, "bytes ist NULL");
  }
  return encoder->Run(failure, [&] { encoder->engine.Feed(bytes, count); });
}

extern "C" KELMORA_API kelmora_code KELMORA_CALL kelmora_encoder_finish(kelmora_encoder* encoder,
                                                                        kelmora_failure* failure) {
  if (kelmora::api::IsUnusable(failure)) return KELMORA_ERR_ARGUMENT;
  if (encoder == nullptr) return kelmora::api::ArgumentFailure(failure, "encoder ist NULL");
  const kelmora_code code = encoder->Run(failure, [&] { encoder->engine.Finish(); });
  // Run leaves a successful step's state Open, so the end is marked here; a second finish is then
  // refused as an argument failure.
  if (code == KELMORA_OK) encoder->state = EncoderState::Finished;
  return code;
}

extern "C" KELMORA_API void KELMORA_CALL kelmora_encoder_free(kelmora_encoder* encoder) {
  // A call from the encoder's own callback frees nothing, so the caller still owns the handle and
  // has to free it after the step returns.
  if (encoder != nullptr && encoder->stepRunning) return;
  delete encoder;
}
