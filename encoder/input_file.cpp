#include "encoder/input_file.h"

#include "core/messages.h"
#include "platform/files.h"

namespace kelmora {

namespace {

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
  const platform::OpenedFile opened = platform::OpenFileForReading(path);
  if (!opened.opened) throw MakeOpenError(path, opened.errorCode);
  OpenInputFile file(opened.handle);

  // A size that cannot be measured (-1) or that no stream can hold is refused
  // before anything is read: a file is loaded whole or not at all.
  const std::int64_t size = platform::MeasureFileSize(file.Handle());
  if (size < 0 || size > MemoryStream::kCapacityLimit) throw MakeStreamExpandError();
  stream.SetSize(size);
  if (size > 0) {
    const std::size_t arrived =
        platform::ReadFromFile(file.Handle(), stream.Data(), static_cast<std::size_t>(size));
    if (arrived != static_cast<std::size_t>(size)) throw MakeReadError();
  }
  stream.SetPosition(0);
}

}  // namespace kelmora
