#include "app/encoder_run.h"

#include "app/console.h"
#include "app/last_resort_report.h"
#include "core/exceptions.h"
#include "core/memory_stream.h"
#include "encoder/base64_lines.h"
#include "encoder/compressed_output.h"
#include "encoder/payload.h"
#include "encoder/scrambler.h"
#include "platform/platform.h"

namespace kelmora {

namespace {

constexpr char16_t kBanner[] =
    u"Kelmora-Snapshot-Enkoder v1.1 // https://kelmora.example // 10. Dezember 2016";

void EncodeFile(Console& console, MemoryStream& first, MemoryStream& second,
                const Text& inputPath) {
  LoadInputFile(inputPath, first);
  const std::int32_t payloadEnd = FindPayloadEnd(first);
  const std::int64_t trailingCount = static_cast<std::int64_t>(first.Size()) - payloadEnd;
  console.WriteLine({DecimalText(trailingCount), u" Bytes am Ende entfernt"});
  SkipByteOrderMark(first);
  ScramblePayload(first, payloadEnd, second);
  first.Clear();
  EncodeBase64Lines(second, first);
  second.Clear();
  CompressAndSave(first, second, inputPath + u".zlib");
  console.WriteLine({u"Erfolgreich kodiert!"});
}

void ReportAndEnd(Console& console, const Exception& failure) {
  console.Flush();
  const platform::CodeLocation location = platform::LocateCode(failure.RaiseAddress());
  platform::WriteStandardErrorReport(FormatLastResortReport(
      failure.ClassName(), location.moduleFileName, location.offset, failure.Message()));
  platform::EndProcess(1);
}

}  // namespace

int RunEncoder(int argc, char** argv) {
  Console console;
  int exitStatus = 0;
  try {
    try {
      console.WriteLine({kBanner});
      MemoryStream first;
      MemoryStream second;
      const Text inputPath = platform::InputPathArgument(argc, argv);
      EncodeFile(console, first, second, inputPath);
    } catch (const Exception& failure) {
      // The failure line itself is outside this handler: if the console
      // cannot take it, the failure escapes to the last-resort report.
      exitStatus = 1;
      console.WriteLine({AsciiText(failure.ClassName()), u": ", failure.Message()});
    }
    console.WaitForEnter();
  } catch (const Exception& escaped) {
    ReportAndEnd(console, escaped);
  }
  console.Flush();
  return exitStatus;
}

}  // namespace kelmora
