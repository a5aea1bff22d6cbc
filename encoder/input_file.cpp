#include "encoder/input_file.h"

#include <atomic>

#include "core/messages.h"
#include "platform/files.h"
#include "platform/parallel.h"

namespace kelmora {

namespace {

// Reads count bytes from the start of the file into buffer; false when fewer
// arrived. A large file is read in two parts at once, each faulting in its
// part of the fresh buffer.
bool ReadWhole(platform::FileHandle file, std::uint8_t* buffer, std::size_t count) {
  std::atomic<bool> whole{true};
  platform::ShareWork(count, 1, 0, [&](std::size_t begin, std::size_t end) {
    if (platform::ReadFromFileAt(file, static_cast<std::int64_t>(begin), buffer + begin,
                                 end - begin) != end - begin) {
      whole = false;
    }
  });
  return whole;
}

class OpenInputFile {
 public:
  explicit OpenInputFile(platform::FileHandle handle) : handle_(handle) {}
  ~OpenInputFile() { platform::CloseFile(handle_); }
  OpenInputFile(const OpenInputFile&) = delete;
  OpenInputFile& operator=(const OpenInputFile&) = delete;
  platform::FileHandle Handle() const { return handle_; }

 private:
  platform::FileHandle handle_;
};

}  // namespace

void LoadInputFile(const Text& path, MemoryStream& stream) {
  // A FIFO cannot be measured and is refused like a pipe: waiting for its
  // writer first would only keep the user waiting for that refusal.
  const platform::OpenedFile opened =
      platform::OpenFileForReading(path, platform::FifoOpen::DoNotWait);
  if (!opened.opened) throw MakeOpenError(path, opened.errorCode);
  OpenInputFile file(opened.handle);

  // A size that cannot be measured (-1) or that no stream can hold is refused
  // before anything is read: a file is loaded whole or not at all.
  const std::int64_t size = platform::MeasureFileSize(file.Handle());
  if (size < 0 || size > MemoryStream::kCapacityLimit) throw MakeStreamExpandError();
  stream.SetSize(size);
  if (size > 0 && !ReadWhole(file.Handle(), stream.Data(), static_cast<std::size_t>(size))) {
    throw MakeReadError();
  }
  stream.SetPosition(0);
}

}  // namespace kelmora
