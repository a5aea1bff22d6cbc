#include "app/decoder/file_decoding.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/decoder/input_file.h"
#include "base/utf8.h"
#include "core/exceptions.h"
#include "kelmora.h"

namespace kelmora {

namespace {

constexpr std::size_t kReadSize = std::size_t{256} << 10;

// A failure the library reported, shown as the library words it: its line is
// "<class>: <message>".
class LibraryFailure : public Exception {
 public:
  LibraryFailure(std::shared_ptr<const std::string> className, Text message)
      : Exception(std::move(message)), className_(std::move(className)) {}
  const char* ClassName() const noexcept override { return className_->c_str(); }

 private:
  std::shared_ptr<const std::string> className_;
};

[[noreturn]] void Raise(const kelmora_failure& failure) {
  if (failure.code == KELMORA_ERR_OUT_OF_MEMORY) RaiseOutOfMemory();
  const std::string_view line = failure.text;
  const std::size_t colon = line.find(": ");
  throw LibraryFailure(
      std::make_shared<const std::string>(line.substr(0, colon)),
      colon == std::string_view::npos ? Text() : DecodeUtf8(line.substr(colon + 2)));
}

struct Delivery {
  PayloadSink& sink;
  std::exception_ptr failure;
};

int Deliver(void* context, const std::uint8_t* bytes, std::size_t count) {
  auto& delivery = *static_cast<Delivery*>(context);
  try {
    delivery.sink.Accept(bytes, count);
    return 0;
  } catch (...) {
    delivery.failure = std::current_exception();
    return 1;
  }
}

class Decoder {
 public:
  explicit Decoder(Delivery& delivery) : delivery_(delivery) {
    if (kelmora_decoder_new(&decoder_, kelmora_built_in_key(), KELMORA_KEY_LENGTH, Deliver,
                            &delivery_) != KELMORA_OK) {
      RaiseOutOfMemory();
    }
  }
  ~Decoder() { kelmora_decoder_free(decoder_); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  void Feed(const std::uint8_t* bytes, std::size_t count) {
    Check(kelmora_decoder_feed(decoder_, bytes, count, &failure_));
  }
  void Finish() { Check(kelmora_decoder_finish(decoder_, &failure_)); }
  std::uint64_t PayloadSize() const { return kelmora_decoder_payload_size(decoder_); }

 private:
  void Check(kelmora_code code) {
    if (code == KELMORA_OK) return;
    if (code == KELMORA_ERR_CALLBACK && delivery_.failure) {
      std::rethrow_exception(delivery_.failure);
    }
    Raise(failure_);
  }

  Delivery& delivery_;
  kelmora_decoder* decoder_ = nullptr;
  kelmora_failure failure_ = KELMORA_FAILURE_INIT;
};

}  // namespace

std::uint64_t DecodeFileInto(const Text& inputPath, PayloadSink& sink, ProgressDisplay& progress) {
  InputFile input(inputPath);
  Delivery delivery{sink, nullptr};
  Decoder decoder(delivery);
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kReadSize]);
  progress.Start(input.Size(), ProgressDisplay::Clock::now());
  while (const std::size_t arrived = input.Read(buffer.get(), kReadSize)) {
    decoder.Feed(buffer.get(), arrived);
    progress.Update(input.BytesRead(), ProgressDisplay::Clock::now());
  }
  decoder.Finish();
  return decoder.PayloadSize();
}

}  // namespace kelmora
