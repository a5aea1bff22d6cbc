#include "app/decoder/decoder_run.h"

#include <functional>
#include <memory>
#include <vector>

#include "app/common/console_lines.h"
#include "app/common/guarded_run.h"
#include "app/decoder/decoder_options.h"
#include "app/decoder/decoder_texts.h"
#include "app/decoder/file_decoding.h"
#include "app/decoder/input_file.h"
#include "app/decoder/payload_output.h"
#include "app/decoder/progress_display.h"
#include "core/exceptions.h"
#include "core/messages.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kelmora {

namespace {

// The result and failure lines go to standard output, unless the payload
// goes there; then to standard error. The progress line gives way to them.
class Messages {
 public:
  Messages(ConsoleLines& console, bool toStandardError, ProgressDisplay& progress)
      : console_(console), toStandardError_(toStandardError), progress_(progress) {}
  void WriteLine(TextView line) {
    progress_.Erase();
    if (toStandardError_) {
      platform::WriteStandardErrorLine(line);
    } else {
      console_.WriteLine({line});
    }
  }
  ProgressDisplay& Progress() { return progress_; }

 private:
  ConsoleLines& console_;
  bool toStandardError_;
  ProgressDisplay& progress_;
};

// The lines give way to the payload where it goes to standard output: with
// "-o -", or through a path that leads to the file standard output writes to
// (/dev/stdout, /proc/self/fd/1, a link to them, the file of "> out").
bool PayloadOnStandardOutput(const DecoderOptions& options) {
  if (options.payloadToStandardOutput) return true;
  return options.action == DecoderAction::Decode &&
         platform::PathIsStandardOutput(options.output ? *options.output
                                                       : DefaultOutputPath(options.input));
}

Text PayloadCountLine(std::uint64_t size) {
  return DecimalText(static_cast<std::int64_t>(size)) + u" Bytes Nutzdaten";
}

void Decode(const DecoderOptions& options, Messages& messages) {
  const std::unique_ptr<PayloadOutput> output =
      options.payloadToStandardOutput
          ? OpenPayloadStandardOutput()
          : OpenPayloadFile(options.output ? *options.output : DefaultOutputPath(options.input),
                            options.force);
  const std::uint64_t size = DecodeFileInto(options.input, output.get(), messages.Progress());
  if (const Text earlier = output->Commit(); !earlier.empty()) {
    messages.WriteLine(EarlierBackupLine(earlier));
  }
  messages.WriteLine(PayloadCountLine(size));
  messages.WriteLine(u"Erfolgreich dekodiert!");
}

void Check(const DecoderOptions& options, Messages& messages) {
  const std::uint64_t size =
      options.source ? CheckFileAgainst(options.input, *options.source, messages.Progress())
                     : DecodeFileInto(options.input, nullptr, messages.Progress());
  messages.WriteLine(PayloadCountLine(size));
  messages.WriteLine(u"Erfolgreich geprüft!");
}

int ShowText(ConsoleLines& console, TextView text) {
  while (!text.empty()) {
    const std::size_t end = text.find(u'\n');
    console.WriteLine({text.substr(0, end)});
    text = end == TextView::npos ? TextView() : text.substr(end + 1);
  }
  return 0;
}

}  // namespace

int RunDecoder(int argc, char** argv) {
  return RunGuarded([argc, argv](ConsoleLines& console) {
    const ParsedDecoderArguments parsed =
        ParseDecoderArguments(platform::CommandLineArguments(argc, argv));
    if (!parsed.options) {
      platform::WriteStandardErrorLine(u"KelmoraDec: " + parsed.error.detail);
      platform::WriteStandardErrorLine(kDecoderUsageLine);
      // Started by a double click, with no file: the line must stay readable.
      if (platform::ConsoleBelongsToThisProcessAlone()) console.WaitForEnter();
      return 2;
    }
    const DecoderOptions& options = *parsed.options;
    if (options.action == DecoderAction::ShowHelp) return ShowText(console, kDecoderHelpText);
    if (options.action == DecoderAction::ShowVersion) {
      return ShowText(console, DecoderVersionLine());
    }

    ProgressDisplay progress(platform::StandardErrorIsConsole()
                                 ? std::function<void(TextView)>(platform::WriteStandardErrorText)
                                 : nullptr);
    Messages messages(console, PayloadOnStandardOutput(options), progress);
    int exitStatus = 0;
    try {
      if (options.action == DecoderAction::Check) {
        Check(options, messages);
      } else {
        Decode(options, messages);
      }
    } catch (const LibraryFailure& failure) {
      exitStatus = 1;
      messages.WriteLine(failure.Line());
    } catch (const Exception& failure) {
      exitStatus = 1;
      messages.WriteLine(AsciiText(failure.ClassName()) + u": " + failure.Message());
    }
    // A window opened for this run alone would close with the result unread.
    if (platform::ConsoleBelongsToThisProcessAlone()) console.WaitForEnter();
    return exitStatus;
  });
}

}  // namespace kelmora
