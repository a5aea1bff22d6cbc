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

}  // namespace

Text CommandLineArgument1(TextView commandLine) {
  CommandLineCursor cursor(commandLine);
  cursor.SkipSeparators();
  cursor.TakeArgument();
  cursor.SkipSeparators();
  return cursor.TakeArgument();
}

}  // namespace kelmora
