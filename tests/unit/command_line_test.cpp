#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "test_support.h"

namespace kelmora {
namespace {

using namespace std::literals;

struct Case {
  std::u16string_view line;
  std::u16string_view argument1;
};

TEST(CommandLineArgument1Test, SplitsLikeTheSystemStartedUs) {
  const Case cases[] = {
      // Plain and quoted paths.
      {u"KelmoraEnc.exe snap.txt", u"snap.txt"},
      {u"KelmoraEnc.exe \"C:\\My Files\\snap 1.txt\"", u"C:\\My Files\\snap 1.txt"},
      {u"KelmoraEnc.exe   snap.txt   ", u"snap.txt"},
      {u"  KelmoraEnc.exe snap.txt", u"snap.txt"},
      {u"KelmoraEnc.exe Grüße€.txt", u"Grüße€.txt"},
      // The program's own name may be quoted and hold blanks.
      {u"\"C:\\Program Files\\Kelmora\\KelmoraEnc.exe\" snap.txt", u"snap.txt"},
      {u"\"C:\\Program Files\\Kelmora\\KelmoraEnc.exe\"snap.txt", u""},
      // Empty quote pairs between arguments are no argument.
      {u"KelmoraEnc.exe \"\" snap.txt", u"snap.txt"},
      {u"KelmoraEnc.exe \"\"\"\" snap.txt", u"snap.txt"},
      {u"KelmoraEnc.exe \"\"snap.txt", u"snap.txt"},
      {u"KelmoraEnc.exe \"\"\"a b\"", u"a b"},
      {u"\"\" KelmoraEnc.exe snap.txt", u"snap.txt"},
      {u"KelmoraEnc.exe \"\"", u""},
      // Quoting switches anywhere inside an argument, and the quotes vanish.
      {u"KelmoraEnc.exe \"a b\"c", u"a bc"},
      {u"KelmoraEnc.exe a\" \"b c", u"a b"},
      {u"KelmoraEnc.exe ab\"\"cd ef", u"abcd"},
      {u"KelmoraEnc.exe \"ab\"\"cd ef\"", u"abcd ef"},
      {u"KelmoraEnc.exe \"open to the end", u"open to the end"},
      {u"KelmoraEnc.exe \"open\tto\x01the end\x1F", u"open\tto\x01the end\x1F"},
      // No escape character: a backslash is kept and does not protect a quote.
      {u"KelmoraEnc.exe C:\\dir\\ next", u"C:\\dir\\"},
      {u"KelmoraEnc.exe a\\\"b c\"", u"a\\b c"},
      {u"KelmoraEnc.exe \"C:\\dir\\\" x", u"C:\\dir\\"},
      // Characters 1 to 32 separate, 33 does not.
      {u"KelmoraEnc.exe\tsnap.txt\x01next", u"snap.txt"},
      {u"KelmoraEnc.exe\x01\x1Fsnap.txt\x0Dnext", u"snap.txt"},
      {u"KelmoraEnc.exe !x", u"!x"},
      // Character 0 ends the line.
      {u"KelmoraEnc.exe snap\0.txt"sv, u"snap"},
      {u"KelmoraEnc.exe\0 snap.txt"sv, u""},
      {u"KelmoraEnc.exe \"a\0 b\""sv, u"a"},
      // No argument 1, and arguments after it.
      {u"KelmoraEnc.exe", u""},
      {u"KelmoraEnc.exe  \t ", u""},
      {u"", u""},
      {u"KelmoraEnc.exe first second third", u"first"},
      {u"KelmoraEnc.exe \"first one\" \"second\"", u"first one"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLineArgument1(c.line), c.argument1) << test::Utf8(c.line);
  }
}

// The C runtime's rules, with the examples of its documentation.
TEST(SplitCommandLineTest, SplitsAsTheCRuntimeDoes) {
  struct SplitCase {
    std::u16string_view line;
    std::vector<std::u16string> arguments;
  };
  const SplitCase cases[] = {
      {uR"(KelmoraDec.exe)", {}},
      {uR"(KelmoraDec.exe   )", {}},
      {uR"(KelmoraDec.exe "abc" d e)", {u"abc", u"d", u"e"}},
      {uR"(KelmoraDec.exe a\\b d"e f"g h)", {uR"(a\\b)", u"de fg", u"h"}},
      {uR"(KelmoraDec.exe a\\\"b c d)", {uR"(a\"b)", u"c", u"d"}},
      {uR"(KelmoraDec.exe a\\\\"b c" d e)", {uR"(a\\b c)", u"d", u"e"}},
      {uR"(KelmoraDec.exe a"b"" c d)", {uR"(ab" c d)"}},
      // Empty quotes are an empty argument; a tab separates like a space.
      {u"KelmoraDec.exe \"\" -o\tx", {u"", u"-o", u"x"}},
      // Backslashes of a folder path stay; the program name has no escapes.
      {uR"("C:\Program Files\K\KelmoraDec.exe" -o "C:\Daten\\" Grüße€.zlib)",
       {u"-o", uR"(C:\Daten\)", u"Grüße€.zlib"}},
      {uR"(C:\K\Kelmora" "Dec.exe a)", {u"a"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << test::Utf8(c.line);
  }
}

}  // namespace
}  // namespace kelmora
