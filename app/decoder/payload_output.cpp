#include "app/decoder/payload_output.h"

#include <utility>

#include "core/exceptions.h"
#include "core/messages.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace kelmora {

namespace {

void RaiseSaveFailure(const platform::SaveResult& result, const Text& path) {
  switch (result.failedStep) {
    case platform::SaveStep::None:
      return;
    case platform::SaveStep::Exists:
      throw EFCreateError(u"Datei \"" + platform::ExpandFullPath(path) +
                          u"\" existiert bereits; -f ersetzt sie");
    case platform::SaveStep::Create:
      throw MakeCreateError(path, result.errorCode);
    case platform::SaveStep::Write:
      if (!result.backupPath.empty()) throw MakeWriteErrorBackupKept(result.backupPath);
      throw MakeWriteError();
    case platform::SaveStep::BackupPlace:
      throw MakeNoLastingBackupPlaceError(result.backupPath);
  }
}

class SavedPayloadFile : public PayloadOutput {
 public:
  SavedPayloadFile(Text path, bool replace) : path_(std::move(path)) {
    RaiseSaveFailure(save_.Begin(path_, replace ? platform::ExistingPath::Replace
                                                : platform::ExistingPath::Keep),
                     path_);
  }
  void Accept(const std::uint8_t* bytes, std::size_t count) override {
    RaiseSaveFailure(save_.Write(bytes, count), path_);
  }
  Text Commit() override {
    platform::SaveResult result = save_.Commit(nullptr, 0);
    RaiseSaveFailure(result, path_);
    return std::move(result.earlierBackup);
  }

 private:
  Text path_;
  platform::FileSave save_;
};

class StandardOutputPayload : public PayloadOutput {
 public:
  StandardOutputPayload() {
    const platform::StandardOutput out = platform::OpenStandardOutput();
    if (!out.usable)
      throw MakeInOutError(out.errorCode != 0 ? out.errorCode : platform::kOutputNotOpen);
  }
  void Accept(const std::uint8_t* bytes, std::size_t count) override {
    const int code = platform::WriteStandardOutput(reinterpret_cast<const char*>(bytes), count);
    if (code != 0) throw MakeInOutError(code);
  }
  Text Commit() override { return Text(); }
};

}  // namespace

std::unique_ptr<PayloadOutput> OpenPayloadFile(const Text& path, bool replace) {
  return std::make_unique<SavedPayloadFile>(path, replace);
}

std::unique_ptr<PayloadOutput> OpenPayloadStandardOutput() {
  return std::make_unique<StandardOutputPayload>();
}

}  // namespace kelmora
