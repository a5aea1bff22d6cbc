#include "base/command_line.h"

namespace kelmora {

namespace {

bool IsSeparator(char16_t c) {
  return c >= 1 && c <= 32;
}

class CommandLineCursor {
 public:
  explicit CommandLineCursor(TextView line) : line_(line) {}

  bool AtEnd() const { return index_ >= line_.size() || line_[index_] == 0; }

  // Separators before an argument, and quote pairs met among them: an empty
  // pair of quotes is no argument.
  void SkipSeparators() {
    while (!AtEnd()) {
      if (IsSeparator(line_[index_])) {
        ++index_;
      } else if (line_[index_] == u'"' && index_ + 1 < line_.size() && line_[index_ + 1] == u'"') {
        index_ += 2;
      } else {
        break;
      }
    }
  }

  Text TakeArgument() {
    Text argument;
    bool quoted = false;
    while (!AtEnd()) {
      const char16_t c = line_[index_];
      if (c == u'"') {
        quoted = !quoted;
      } else if (IsSeparator(c) && !quoted) {
        break;
      } else {
        argument.push_back(c);
      }
      ++index_;
    }
    return argument;
  }

 private:
  TextView line_;
  std::size_t index_ = 0;
};

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// One argument after the program name, from index on; index ends after it.
Text TakeCArgument(TextView line, std::size_t& index) {
  Text argument;
  bool quoted = false;
  while (index < line.size() && line[index] != 0) {
    std::size_t backslashes = 0;
    while (index < line.size() && line[index] == u'\\') {
      ++backslashes;
      ++index;
    }
    const bool atQuote = index < line.size() && line[index] == u'"';
    if (!atQuote) {
      argument.append(backslashes, u'\\');
      if (index >= line.size() || line[index] == 0 || (!quoted && IsBlank(line[index]))) break;
      argument.push_back(line[index++]);
      continue;
    }
    argument.append(backslashes / 2, u'\\');
    if (backslashes % 2 == 1) {
      argument.push_back(u'"');
    } else if (quoted && index + 1 < line.size() && line[index + 1] == u'"') {
      argument.push_back(u'"');
      ++index;
    } else {
      quoted = !quoted;
    }
    ++index;
  }
  return argument;
}

}  // namespace

std::vector<Text> SplitCommandLine(TextView line) {
  std::size_t index = 0;
  bool quoted = false;
  while (index < line.size() && line[index] != 0 && (quoted || !IsBlank(line[index]))) {
    if (line[index] == u'"') quoted = !quoted;
    ++index;
  }
  std::vector<Text> arguments;
  for (;;) {
    while (index < line.size() && IsBlank(line[index])) ++index;
    if (index >= line.size() || line[index] == 0) return arguments;
    arguments.push_back(TakeCArgument(line, index));
  }
}

Text CommandLineArgument1(TextView commandLine) {
  CommandLineCursor cursor(commandLine);
  cursor.SkipSeparators();
  cursor.TakeArgument();
  cursor.SkipSeparators();
  return cursor.TakeArgument();
}

}  // namespace kelmora
