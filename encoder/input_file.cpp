#include "encoder/input_file.h"

#include "core/messages.h"
#include "platform/files.h"
#include "platform/parallel.h"

namespace kelmora {

namespace {

// Files from this size on are read in two halves at once, each faulting in
// its half of the fresh buffer; below it a second thread costs more than it
// saves.
constexpr std::size_t kSplitFrom = std::size_t{1} << 20;

// Reads count bytes from the start of the file into buffer; false when fewer
// arrived.
bool ReadWhole(platform::FileHandle file, std::uint8_t* buffer, std::size_t count) {
  if (count < kSplitFrom) return platform::ReadFromFile(file, buffer, count) == count;
  const std::size_t firstHalf = count / 2;
  const std::size_t halves[] = {firstHalf, count - firstHalf};
  std::size_t arrived[] = {0, 0};
  platform::RunTwoParts([&](int part) {
    const std::size_t start = part == 0 ? 0 : firstHalf;
    arrived[part] = platform::ReadFromFileAt(file, static_cast<std::int64_t>(start), buffer + start,
                                             halves[part]);
  });
  return arrived[0] == halves[0] && arrived[1] == halves[1];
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
  const platform::OpenedFile opened = platform::OpenFileForReading(path);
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
