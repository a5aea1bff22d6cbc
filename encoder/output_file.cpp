#include "encoder/output_file.h"

#include <algorithm>
#include <utility>

#include "core/messages.h"
#include "platform/files.h"

namespace kelmora {

Text SaveStreamToFile(const MemoryStream& stream, const Text& path) {
  platform::SaveResult result = platform::ReplaceFileContents(
      path, stream.Data(), static_cast<std::size_t>(std::max(stream.Size(), 0)));
  switch (result.failedStep) {
    case platform::SaveStep::None:
      return std::move(result.earlierBackup);
    case platform::SaveStep::Create:
    case platform::SaveStep::Exists:
      throw MakeCreateError(path, result.errorCode);
    case platform::SaveStep::Write:
      if (!result.backupPath.empty()) throw MakeWriteErrorBackupKept(result.backupPath);
      throw MakeWriteError();
    case platform::SaveStep::BackupPlace:
      throw MakeNoLastingBackupPlaceError(result.backupPath);
  }
  return Text();
}

}  // namespace kelmora
