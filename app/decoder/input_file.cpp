#include "app/decoder/input_file.h"

#include "core/messages.h"

namespace kelmora {

namespace {

platform::FileHandle Open(const Text& path) {
  // Read as a stream, a FIFO is read as cat reads it: from its writer, who
  // may come later than the decoder.
  const platform::OpenedFile opened =
      platform::OpenFileForReading(path, platform::FifoOpen::WaitForWriter);
  if (!opened.opened) throw MakeOpenError(path, opened.errorCode);
  return opened.handle;
}

}  // namespace

InputFile::InputFile(const Text& path)
    : handle_(Open(path)), size_(platform::MeasureFileSize(handle_)) {}

InputFile::~InputFile() {
  platform::CloseFile(handle_);
}

std::size_t InputFile::Read(std::uint8_t* buffer, std::size_t capacity) {
  const std::size_t arrived = platform::ReadFromFile(handle_, buffer, capacity);
  read_ += static_cast<std::int64_t>(arrived);
  // Nothing more although the file was longer: a read failure, not its end.
  if (arrived == 0 && read_ < size_) throw MakeReadError();
  return arrived;
}

}  // namespace kelmora
