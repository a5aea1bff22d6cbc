// Stand-ins for the services of decoder_platform.h, built from what
// platform/platform.h offers today. The parts marked PROVISIONAL are to be
// replaced by the platform layer's own implementations; see the notes there.

#include <optional>
#include <vector>

#include "app/decoder/decoder_platform.h"
#include "core/exceptions.h"
#include "core/messages.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kelmora::decoder_platform {

namespace {

// PROVISIONAL: UTF-8 only, undecodable bytes kept as lone surrogates
// U+DC80..U+DCFF. The platform must use the locale (POSIX) and the wide
// command line (Windows).
// The number of continuation bytes after a UTF-8 lead byte, or -1.
int ContinuationCount(unsigned char lead) {
  if (lead < 0x80) return 0;
  if ((lead >> 5) == 6) return 1;
  if ((lead >> 4) == 14) return 2;
  if ((lead >> 3) == 30) return 3;
  return -1;
}

// The character that starts at p, or nothing when p holds no valid sequence.
std::optional<char32_t> DecodeSequence(const unsigned char* p, int extra) {
  if (extra < 0) return std::nullopt;
  auto c = static_cast<char32_t>(extra == 0 ? p[0] : p[0] & (0x3F >> extra));
  for (int i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (p[i] & 0x3F);
  }
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

Text DecodeUtf8Argument(const char* bytes) {
  Text text;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  while (*p != 0) {
    const int extra = ContinuationCount(*p);
    const std::optional<char32_t> c = DecodeSequence(p, extra);
    if (!c) {
      text += static_cast<char16_t>(0xDC00 | *p);
      ++p;
    } else if (*c >= 0x10000) {
      text += static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF));
      p += extra + 1;
    } else {
      text += static_cast<char16_t>(*c);
      p += extra + 1;
    }
  }
  return text;
}

void RaiseSaveFailure(const platform::SaveResult& result, const Text& path) {
  switch (result.failedStep) {
    case platform::SaveStep::None:
      return;
    case platform::SaveStep::Create:
      throw MakeCreateError(path, result.errorCode);
    case platform::SaveStep::Write:
      throw MakeWriteError();
  }
}

// The platform's streaming save: a new file beside path, renamed over it at
// Commit (or path written in place where a rename would change what it is).
class SavedPayloadFile : public PayloadOutput {
 public:
  SavedPayloadFile(Text path, bool replace) : path_(std::move(path)), replace_(replace) {
    RefuseExisting();
    RaiseSaveFailure(save_.Begin(path_), path_);
  }
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    RaiseSaveFailure(save_.Write(bytes, count), path_);
  }
  void Commit() override {
    RefuseExisting();
    RaiseSaveFailure(save_.Commit(nullptr, 0), path_);
  }

 private:
  // PROVISIONAL: an existing file that cannot be opened for reading is not
  // seen, and a file made between this check and the rename is replaced; the
  // platform must refuse an existing path at the rename itself.
  void RefuseExisting() const {
    if (replace_) return;
    const platform::OpenedFile existing = platform::OpenFileForReading(path_);
    if (!existing.opened) return;
    platform::CloseFile(existing.handle);
    throw EFCreateError(u"Datei \"" + platform::ExpandFullPath(path_) +
                        u"\" existiert bereits; -f ersetzt sie");
  }

  Text path_;
  bool replace_;
  platform::FileSave save_;
};

class StandardOutputPayload : public PayloadOutput {
 public:
  StandardOutputPayload() {
    const platform::StandardOutput out = platform::OpenStandardOutput();
    if (!out.usable)
      throw MakeInOutError(out.errorCode != 0 ? out.errorCode : platform::kOutputNotOpen);
  }
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    const int code = platform::WriteStandardOutput(reinterpret_cast<const char*>(bytes), count);
    if (code != 0) throw MakeInOutError(code);
  }
  void Commit() override {}
};

}  // namespace

std::vector<Text> CommandLineArguments(int argc, char** argv) {
  std::vector<Text> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(DecodeUtf8Argument(argv[i]));
  return arguments;
}

// PROVISIONAL: the last-resort report's channel (OEM code page on Windows).
void WriteErrorLine(TextView line) {
  platform::WriteStandardErrorReport(line);
}

// PROVISIONAL: never waits; the platform must answer this on Windows.
bool ConsoleOwnedByThisProcessAlone() {
  return false;
}

std::unique_ptr<PayloadOutput> OpenPayloadFile(const Text& path, bool replace) {
  return std::make_unique<SavedPayloadFile>(path, replace);
}

std::unique_ptr<PayloadOutput> OpenPayloadStandardOutput() {
  return std::make_unique<StandardOutputPayload>();
}

}  // namespace kelmora::decoder_platform
