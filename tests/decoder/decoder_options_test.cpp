#include <gtest/gtest.h>

#include "app/decoder/decoder_options.h"
#include "unit/test_support.h"

namespace kelmora::test {
namespace {

struct Expected {
  DecoderAction action;
  Text input;
  std::optional<Text> output;
  std::optional<Text> source;
  bool force;
  bool payloadToStandardOutput = false;
};

TEST(DecoderOptionsTest, ValidCommandLines) {
  const struct {
    std::vector<Text> arguments;
    Expected expected;
  } cases[] = {
      {{u"a.txt.zlib"}, {DecoderAction::Decode, u"a.txt.zlib", {}, {}, false}},
      {{u"-f", u"a.zlib"}, {DecoderAction::Decode, u"a.zlib", {}, {}, true}},
      {{u"a.zlib", u"--force"}, {DecoderAction::Decode, u"a.zlib", {}, {}, true}},
      {{u"-o", u"out", u"in.bin"}, {DecoderAction::Decode, u"in.bin", u"out", {}, false}},
      {{u"-oout", u"in.bin"}, {DecoderAction::Decode, u"in.bin", u"out", {}, false}},
      {{u"--output", u"out", u"in"}, {DecoderAction::Decode, u"in", u"out", {}, false}},
      {{u"--output=out", u"in"}, {DecoderAction::Decode, u"in", u"out", {}, false}},
      {{u"--output=-", u"a.zlib"}, {DecoderAction::Decode, u"a.zlib", u"-", {}, false, true}},
      {{u"-o", u"-", u"a.zlib"}, {DecoderAction::Decode, u"a.zlib", u"-", {}, false, true}},
      {{u"-fo-", u"a.zlib"}, {DecoderAction::Decode, u"a.zlib", u"-", {}, true, true}},
      // The name derived from "-.zlib" is a file like any other.
      {{u"--", u"-.zlib"}, {DecoderAction::Decode, u"-.zlib", {}, {}, false, false}},
      {{u"-o", u"./-", u"a.zlib"}, {DecoderAction::Decode, u"a.zlib", u"./-", {}, false, false}},
      {{u"-fo", u"x", u"in"}, {DecoderAction::Decode, u"in", u"x", {}, true}},
      {{u"-o", u"--force", u"in"}, {DecoderAction::Decode, u"in", u"--force", {}, false}},
      {{u"--", u"-f.zlib"}, {DecoderAction::Decode, u"-f.zlib", {}, {}, false}},
      {{u"-f", u"--", u"--check.zlib"}, {DecoderAction::Decode, u"--check.zlib", {}, {}, true}},
      {{u"--check", u"a.zlib"}, {DecoderAction::Check, u"a.zlib", {}, {}, false}},
      {{u"a.zlib", u"--check", u"a"}, {DecoderAction::Check, u"a.zlib", {}, u"a", false}},
      {{u"--check", u"not-a-zlib-name", u"src"},
       {DecoderAction::Check, u"not-a-zlib-name", {}, u"src", false}},
      {{u"-h"}, {DecoderAction::ShowHelp, u"", {}, {}, false}},
      {{u"--help", u"a.zlib"}, {DecoderAction::ShowHelp, u"", {}, {}, false}},
      {{u"--version"}, {DecoderAction::ShowVersion, u"", {}, {}, false}},
  };
  for (const auto& c : cases) {
    const ParsedDecoderArguments parsed = ParseDecoderArguments(c.arguments);
    const std::string shown = Utf8(c.arguments.empty() ? Text() : c.arguments[0]) + " ...";
    ASSERT_TRUE(parsed.options) << shown << ": " << Utf8(parsed.error.detail);
    EXPECT_EQ(parsed.options->action, c.expected.action) << shown;
    if (c.expected.action == DecoderAction::Decode || c.expected.action == DecoderAction::Check) {
      EXPECT_EQ(Utf8(parsed.options->input), Utf8(c.expected.input)) << shown;
      EXPECT_EQ(parsed.options->output, c.expected.output) << shown;
      EXPECT_EQ(parsed.options->source, c.expected.source) << shown;
      EXPECT_EQ(parsed.options->force, c.expected.force) << shown;
      EXPECT_EQ(parsed.options->payloadToStandardOutput, c.expected.payloadToStandardOutput)
          << shown;
    }
  }
}

TEST(DecoderOptionsTest, UsageErrors) {
  const struct {
    std::vector<Text> arguments;
    Text detail;
  } cases[] = {
      {{}, u"Keine Eingabedatei angegeben"},
      {{u"-f"}, u"Keine Eingabedatei angegeben"},
      {{u"a.txt"}, u"Eingabe endet nicht auf .zlib; Ausgabe mit -o angeben"},
      {{u".zlib"}, u"Aus dem Eingabenamen ergibt sich kein Ausgabename; Ausgabe mit -o angeben"},
      {{u"dir/.zlib"},
       u"Aus dem Eingabenamen ergibt sich kein Ausgabename; Ausgabe mit -o angeben"},
      {{u"dir\\.zlib"},
       u"Aus dem Eingabenamen ergibt sich kein Ausgabename; Ausgabe mit -o angeben"},
      {{u"C:.zlib"}, u"Aus dem Eingabenamen ergibt sich kein Ausgabename; Ausgabe mit -o angeben"},
      {{u"a.ZLIB"}, u"Eingabe endet nicht auf .zlib; Ausgabe mit -o angeben"},
      {{u"a.zlib", u"b.zlib"}, u"Zu viele Argumente: b.zlib"},
      {{u"--check", u"a.zlib", u"s", u"t"}, u"Zu viele Argumente: t"},
      {{u"--check"}, u"Keine Eingabedatei angegeben"},
      {{u"--check", u"-o", u"x", u"a.zlib"}, u"--check schreibt nichts und verträgt kein -o"},
      {{u"--check", u"-f", u"a.zlib"}, u"--check schreibt nichts und verträgt kein -f"},
      {{u"-x", u"a.zlib"}, u"Unbekannte Option -x"},
      {{u"-fx", u"a.zlib"}, u"Unbekannte Option -x"},
      {{u"--forc", u"a.zlib"}, u"Unbekannte Option --forc"},
      {{u"--force=yes", u"a.zlib"}, u"Option --force erlaubt kein Argument"},
      {{u"a.zlib", u"-o"}, u"Option -o verlangt einen Pfad"},
      {{u"a.zlib", u"--output"}, u"Option --output verlangt einen Pfad"},
      {{u"--output=", u"a.zlib"}, u"Option --output verlangt einen Pfad"},
      {{u"-o", u"x", u"-o", u"y", u"a.zlib"}, u"Option -o darf nur einmal stehen"},
      {{u"--bogus", u"--help"}, u"Unbekannte Option --bogus"},
  };
  for (const auto& c : cases) {
    const ParsedDecoderArguments parsed = ParseDecoderArguments(c.arguments);
    EXPECT_FALSE(parsed.options) << Utf8(c.detail);
    EXPECT_EQ(Utf8(parsed.error.detail), Utf8(c.detail));
  }
}

TEST(DecoderOptionsTest, DefaultOutputDropsTheZlibEnding) {
  EXPECT_EQ(Utf8(DefaultOutputPath(u"dir/a.txt.zlib")), "dir/a.txt");
  EXPECT_EQ(Utf8(DefaultOutputPath(u"a.zlib.zlib")), "a.zlib");
  EXPECT_EQ(Utf8(DefaultOutputPath(u"a.zlibx")), "");
}

}  // namespace
}  // namespace kelmora::test
