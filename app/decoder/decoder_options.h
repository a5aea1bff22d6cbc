#pragma once

#include <optional>
#include <vector>

#include "base/text.h"

namespace kelmora {

enum class DecoderAction { Decode, Check, ShowHelp, ShowVersion };

struct DecoderOptions {
  DecoderAction action = DecoderAction::Decode;
  Text input;                  // the .zlib file
  std::optional<Text> output;  // -o as given
  std::optional<Text> source;  // --check FILE.zlib SOURCE
  bool force = false;
  // Only "-o -" sends the payload to standard output, and the console lines
  // to standard error with it; a "-" derived from the input is a file name.
  bool payloadToStandardOutput = false;
};

// What is wrong with a command line, for the line before the usage line.
struct UsageError {
  Text detail;
};

struct ParsedDecoderArguments {
  std::optional<DecoderOptions> options;  // empty after a usage error
  UsageError error;
};

// The arguments after the program name, read as getopt_long would with
// argument permutation: options may stand before, between and after the
// operands until "--"; short options may be bundled ("-fo PATH", "-oPATH");
// a long option's argument follows as "--output=PATH" or as the next
// argument. Long options are not abbreviated. --help and --version win over
// everything else that is valid.
ParsedDecoderArguments ParseDecoderArguments(const std::vector<Text>& arguments);

// The output a decode writes to when -o is not given: the input without its
// ".zlib"; empty when the input does not end in ".zlib" after a name. Always
// a file, even when it is "-".
Text DefaultOutputPath(const Text& input);

inline constexpr char16_t kStandardOutputName[] = u"-";

}  // namespace kelmora
