#pragma once

#include <cstdint>

#include "base/text.h"
#include "decoder/byte_source.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kelmora {

// A file read front to back in pieces. A read that delivers nothing before
// the size measured at opening raises EReadError.
class InputFile : public ByteSource {
 public:
  explicit InputFile(const Text& path);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override;
  std::int64_t Size() const { return size_; }
  std::int64_t BytesRead() const { return read_; }

 private:
  platform::FileHandle handle_;
  std::int64_t size_;
  std::int64_t read_ = 0;
};

}  // namespace kelmora
