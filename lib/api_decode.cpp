// Decoding a whole .zlib file held in memory into a buffer the library hands
// out: the streaming decoder with a growing buffer as its payload's receiver.
#include <cstdlib>
#include <cstring>

#include "core/exceptions.h"
#include "decoder/payload_sink.h"
#include "decoder/snapshot_decoder.h"
#include "kelmora.h"
#include "lib/api_failure.h"
#include "lib/api_key.h"

namespace {

// The payload in one malloc'd block, so that kelmora_free takes it back. It
// grows by half its size at least: linear time, and at most half as much
// again as the payload needs.
class GrowingBuffer : public kelmora::PayloadSink {
 public:
  GrowingBuffer() = default;
  ~GrowingBuffer() override { std::free(bytes_); }
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;

  void Accept(const std::uint8_t* bytes, std::size_t count) override {
    if (count > capacity_ - size_) Grow(count);
    std::memcpy(bytes_ + size_, bytes, count);
    size_ += count;
  }

  // The block, at least one byte long, and its payload's length; the
  // buffer holds nothing after.
  std::uint8_t* Release(std::size_t& size) {
    if (bytes_ == nullptr) Grow(1);
    std::uint8_t* released = bytes_;
    size = size_;
    bytes_ = nullptr;
    size_ = capacity_ = 0;
    return released;
  }

 private:
  void Grow(std::size_t count) {
    // Never more than the payload of the largest text, so no sum overflows.
    std::size_t capacity = capacity_ + capacity_ / 2;
    if (capacity < size_ + count) capacity = size_ + count;
    void* grown = std::realloc(bytes_, capacity);
    if (grown == nullptr) kelmora::RaiseOutOfMemory();
    bytes_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
  }

  std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

extern "C" KELMORA_API kelmora_code KELMORA_CALL
kelmora_decode(const uint8_t* file, size_t file_size, const uint8_t* key, size_t key_size,
               uint8_t** payload, size_t* payload_size, kelmora_failure* failure) {
  if (kelmora::api::IsUnusable(failure)) return KELMORA_ERR_ARGUMENT;
  if (payload != nullptr) *payload = nullptr;
  if (payload_size != nullptr) *payload_size = 0;
  if (file == nullptr && file_size > 0) {
    return kelmora::api::ArgumentFailure(failure, "file ist NULL");
  }
  if (!kelmora::api::IsKeyUsable(key, key_size)) return kelmora::api::KeyFailure(failure);
  if (payload == nullptr || payload_size == nullptr) {
    return kelmora::api::ArgumentFailure(failure, "payload oder payload_size ist NULL");
  }
  return kelmora::api::Guarded(failure, [&] {
    GrowingBuffer buffer;
    kelmora::SnapshotDecoder decoder(buffer, kelmora::api::KeyFrom(key));
    if (file_size > 0) decoder.Feed(file, file_size);
    decoder.Finish();
    std::size_t size = 0;
    *payload = buffer.Release(size);
    *payload_size = size;
  });
}
