#include "app/decoder/decoder_options.h"

namespace kelmora {

namespace {

constexpr TextView kZlibSuffix = u".zlib";

class Parser {
 public:
  explicit Parser(const std::vector<Text>& arguments) : arguments_(arguments) {}

  ParsedDecoderArguments Run() {
    std::vector<Text> operands;
    bool optionsEnded = false;
    for (next_ = 0; next_ < arguments_.size() && !error_;) {
      const Text& argument = arguments_[next_++];
      if (optionsEnded || argument.size() < 2 || argument[0] != u'-') {
        operands.push_back(argument);
      } else if (argument == u"--") {
        optionsEnded = true;
      } else if (argument[1] == u'-') {
        TakeLongOption(TextView(argument).substr(2));
      } else {
        TakeShortOptions(TextView(argument).substr(1));
      }
    }
    if (!error_ && !help_ && !version_) CheckOperands(operands);
    ParsedDecoderArguments result;
    if (error_) {
      result.error = *error_;
      return result;
    }
    if (help_)
      options_.action = DecoderAction::ShowHelp;
    else if (version_)
      options_.action = DecoderAction::ShowVersion;
    result.options = options_;
    return result;
  }

 private:
  void Fail(Text detail) {
    if (!error_) error_ = UsageError{std::move(detail)};
  }

  void TakeLongOption(TextView spelled) {
    const std::size_t equals = spelled.find(u'=');
    const TextView name = spelled.substr(0, equals);
    const bool hasValue = equals != TextView::npos;
    if (name == u"output") {
      if (hasValue) {
        SetOutput(Text(spelled.substr(equals + 1)), u"--output");
      } else if (next_ < arguments_.size()) {
        SetOutput(arguments_[next_++], u"--output");
      } else {
        Fail(u"Option --output verlangt einen Pfad");
      }
      return;
    }
    const bool flag = name == u"force" || name == u"check" || name == u"help" || name == u"version";
    if (!flag) {
      Fail(u"Unbekannte Option --" + Text(name));
      return;
    }
    if (hasValue) {
      Fail(u"Option --" + Text(name) + u" erlaubt kein Argument");
      return;
    }
    if (name == u"force") options_.force = true;
    if (name == u"check") check_ = true;
    if (name == u"help") help_ = true;
    if (name == u"version") version_ = true;
  }

  void TakeShortOptions(TextView letters) {
    for (std::size_t i = 0; i < letters.size(); ++i) {
      switch (letters[i]) {
        case u'f':
          options_.force = true;
          break;
        case u'h':
          help_ = true;
          break;
        case u'o':
          if (i + 1 < letters.size()) {
            SetOutput(Text(letters.substr(i + 1)), u"-o");
          } else if (next_ < arguments_.size()) {
            SetOutput(arguments_[next_++], u"-o");
          } else {
            Fail(u"Option -o verlangt einen Pfad");
          }
          return;
        default:
          Fail(u"Unbekannte Option -" + Text(1, letters[i]));
          return;
      }
    }
  }

  void SetOutput(Text path, TextView spelled) {
    if (options_.output) {
      Fail(u"Option " + Text(spelled) + u" darf nur einmal stehen");
    } else if (path.empty()) {
      Fail(u"Option " + Text(spelled) + u" verlangt einen Pfad");
    } else {
      options_.payloadToStandardOutput = path == kStandardOutputName;
      options_.output = std::move(path);
    }
  }

  void CheckOperands(const std::vector<Text>& operands) {
    if (operands.empty()) {
      Fail(u"Keine Eingabedatei angegeben");
      return;
    }
    options_.input = operands[0];
    if (check_) {
      options_.action = DecoderAction::Check;
      if (operands.size() > 2) Fail(u"Zu viele Argumente: " + operands[2]);
      if (operands.size() == 2) options_.source = operands[1];
      if (options_.output) Fail(u"--check schreibt nichts und verträgt kein -o");
      if (options_.force) Fail(u"--check schreibt nichts und verträgt kein -f");
      return;
    }
    if (operands.size() > 1) {
      Fail(u"Zu viele Argumente: " + operands[1]);
    } else if (!options_.output && DefaultOutputPath(options_.input).empty()) {
      // ".zlib" alone, or after a folder, leaves no name to write to.
      Fail(TextView(options_.input).ends_with(kZlibSuffix)
               ? u"Aus dem Eingabenamen ergibt sich kein Ausgabename; Ausgabe mit -o angeben"
               : u"Eingabe endet nicht auf .zlib; Ausgabe mit -o angeben");
    }
  }

  const std::vector<Text>& arguments_;
  std::size_t next_ = 0;
  DecoderOptions options_;
  bool check_ = false;
  bool help_ = false;
  bool version_ = false;
  std::optional<UsageError> error_;
};

bool IsFolderSeparator(char16_t c) {
  // Both spellings: a Windows user may type either.
  return c == u'/' || c == u'\\';
}

}  // namespace

ParsedDecoderArguments ParseDecoderArguments(const std::vector<Text>& arguments) {
  return Parser(arguments).Run();
}

Text DefaultOutputPath(const Text& input) {
  if (input.size() <= kZlibSuffix.size() || !TextView(input).ends_with(kZlibSuffix)) return Text();
  Text output = input.substr(0, input.size() - kZlibSuffix.size());
  if (IsFolderSeparator(output.back()) || output.back() == u':') return Text();
  return output;
}

}  // namespace kelmora
