#include "encoder/output_file.h"

#include <algorithm>

#include "core/messages.h"
#include "platform/files.h"

namespace kelmora {

void SaveStreamToFile(const MemoryStream& stream, const Text& path) {
  const platform::SaveResult result = platform::ReplaceFileContents(
      path, stream.Data(), static_cast<std::size_t>(std::max(stream.Size(), 0)));
  switch (result.failedStep) {
    case platform::SaveStep::None:
      return;
    case platform::SaveStep::Create:
    case platform::SaveStep::Exists:
      throw MakeCreateError(path, result.errorCode);
    case platform::SaveStep::Write:
      if (!result.backupPath.empty()) throw MakeWriteErrorBackupKept(result.backupPath);
      throw MakeWriteError();
    case platform::SaveStep::BackupPlace:
      throw MakeNoLastingBackupPlaceError(result.backupPath);
  }
}

}  // namespace kelmora
