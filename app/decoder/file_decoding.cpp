#include "app/decoder/file_decoding.h"

#include <exception>
#include <memory>
#include <string_view>

#include "app/decoder/input_file.h"
#include "base/utf8.h"
#include "core/exceptions.h"
#include "kelmora.h"

namespace kelmora {

namespace {

constexpr std::size_t kReadSize = std::size_t{256} << 10;

// What a callback of the library raised, kept for the call that fed it: the
// library answers KELMORA_ERR_CALLBACK, and the failure itself goes on from
// there.
struct CallbackFailure {
  std::exception_ptr raised;
};

struct Delivery {
  PayloadSink* sink = nullptr;
  CallbackFailure failure;
};

int KELMORA_CALL Deliver(void* context, const std::uint8_t* bytes, std::size_t count) {
  auto& delivery = *static_cast<Delivery*>(context);
  try {
    delivery.sink->Accept(bytes, count);
    return 0;
  } catch (...) {
    delivery.failure.raised = std::current_exception();
    return 1;
  }
}

struct Source {
  InputFile file;
  CallbackFailure failure;
};

std::size_t KELMORA_CALL ReadSource(void* context, std::uint8_t* buffer, std::size_t capacity) {
  auto& source = *static_cast<Source*>(context);
  try {
    return source.file.Read(buffer, capacity);
  } catch (...) {
    source.failure.raised = std::current_exception();
    return KELMORA_SOURCE_FAILED;
  }
}

// Owns one of the library's decoders and turns its answers into failures.
class Decoder {
 public:
  explicit Decoder(CallbackFailure* callbackFailure) : callbackFailure_(callbackFailure) {}
  ~Decoder() { kelmora_decoder_free(decoder_); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Makes the library's decoder: make(slot, failure) is one of the
  // kelmora_decoder_new calls; a failure is raised as any other of its lines.
  template <class New>
  void Open(New&& make) {
    Check(make(&decoder_, &failure_));
  }
  void Feed(const std::uint8_t* bytes, std::size_t count) {
    Check(kelmora_decoder_feed(decoder_, bytes, count, &failure_));
  }
  void Finish() { Check(kelmora_decoder_finish(decoder_, &failure_)); }
  std::uint64_t PayloadSize() const { return kelmora_decoder_payload_size(decoder_); }

 private:
  void Check(kelmora_code code) {
    if (code == KELMORA_OK) return;
    if (code == KELMORA_ERR_CALLBACK && callbackFailure_ != nullptr && callbackFailure_->raised) {
      std::rethrow_exception(callbackFailure_->raised);
    }
    if (code == KELMORA_ERR_OUT_OF_MEMORY) RaiseOutOfMemory();
    throw LibraryFailure(DecodeUtf8(std::string_view(failure_.text)));
  }

  CallbackFailure* callbackFailure_;
  kelmora_decoder* decoder_ = nullptr;
  kelmora_failure failure_ = KELMORA_FAILURE_INIT;
};

std::uint64_t FeedFile(const Text& inputPath, Decoder& decoder, ProgressDisplay& progress) {
  InputFile input(inputPath);
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kReadSize]);
  progress.Start(input.Size(), ProgressDisplay::Clock::now());
  while (const std::size_t arrived = input.Read(buffer.get(), kReadSize)) {
    decoder.Feed(buffer.get(), arrived);
    progress.Update(input.BytesRead(), ProgressDisplay::Clock::now());
  }
  decoder.Finish();
  return decoder.PayloadSize();
}

}  // namespace

std::uint64_t DecodeFileInto(const Text& inputPath, PayloadSink* sink, ProgressDisplay& progress) {
  Delivery delivery{sink, {}};
  Decoder decoder(&delivery.failure);
  decoder.Open([&](kelmora_decoder** slot, kelmora_failure* failure) {
    return kelmora_decoder_new(slot, kelmora_built_in_key(), KELMORA_KEY_LENGTH,
                               sink != nullptr ? Deliver : nullptr, &delivery, failure);
  });
  return FeedFile(inputPath, decoder, progress);
}

std::uint64_t CheckFileAgainst(const Text& inputPath, const Text& sourcePath,
                               ProgressDisplay& progress) {
  Source source{InputFile(sourcePath), {}};
  Decoder decoder(&source.failure);
  decoder.Open([&](kelmora_decoder** slot, kelmora_failure* failure) {
    return kelmora_decoder_new_comparing(slot, kelmora_built_in_key(), KELMORA_KEY_LENGTH,
                                         ReadSource, &source, failure);
  });
  return FeedFile(inputPath, decoder, progress);
}

}  // namespace kelmora
