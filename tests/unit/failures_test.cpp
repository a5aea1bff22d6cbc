/*
 * Checks the failure classes and the functions that build or raise them. The inheritance tree is
 * fixed at compile time; the tests then compare class names, codes and message texts at run time,
 * in many cases by handing a throwing callable to RaisesFailure. Expected file messages take their
 * system part from OsErrorText, so they hold for whatever wording the system uses, and OsErrorText
 * is itself measured against the raw platform text. The new handler is process-wide state, which
 * the last test changes and puts back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "core/exceptions.h"
#include "core/messages.h"
#include "platform/errors.h"
#include "test_support.h"

namespace kelmora {
namespace {

using test::RaisesFailure;

// No system has a text for this code.
constexpr int kCodeWithoutText = 0x3FFFFFFF;

// Plain POSIX leaves it to the C library to say that a code has no text, and
// glibc does not: built with the POSIX fallbacks on glibc, such a code shows
// the text glibc makes up for it.
#ifdef KELMORA_POSIX_FALLBACKS
constexpr bool kCodesWithoutTextKnown = false;
#else
// Where this is false, the empty-text test is skipped, while the file message test leaves out only
// its check of the exact ending.
constexpr bool kCodesWithoutTextKnown = true;
#endif

// Takes in the control characters too, as carriage return and line feed sort below the blank. A
// no-break space, U+00A0, sorts above it and stays.
bool IsTrimmedAway(char16_t c) {
  return c == u'.' || c <= u' ';
}

// ---- Kinds ------------------------------------------------------------------

static_assert(std::is_base_of_v<Exception, EHeapException>);
static_assert(std::is_base_of_v<EHeapException, EOutOfMemory>);
// The second base lets plain standard handlers catch the failure. A new handler may throw only
// bad_alloc or a type derived from it, so the failure could not be thrown from there without this
// base.
static_assert(std::is_base_of_v<std::bad_alloc, EOutOfMemory>);
static_assert(std::is_base_of_v<Exception, EInOutError>);
static_assert(std::is_base_of_v<Exception, EStreamError>);
static_assert(std::is_base_of_v<EStreamError, EFileStreamError>);
static_assert(std::is_base_of_v<EFileStreamError, EFOpenError>);
static_assert(std::is_base_of_v<EFileStreamError, EFCreateError>);
static_assert(std::is_base_of_v<EStreamError, EFilerError>);
static_assert(std::is_base_of_v<EFilerError, EReadError>);
static_assert(std::is_base_of_v<EFilerError, EWriteError>);
static_assert(std::is_base_of_v<Exception, EZLibError>);
static_assert(std::is_base_of_v<EZLibError, EZCompressionError>);
// Zlib failures form a branch of their own: a handler for EStreamError does not catch them.
static_assert(!std::is_base_of_v<EStreamError, EZLibError>);
// A handler for EFilerError gets read and write failures, but not a failed open; EStreamError is
// the base that covers both.
static_assert(!std::is_base_of_v<EFilerError, EFOpenError>);

TEST(FailureKindsTest, EachKindNamesItselfThroughItsBases) {
  struct Case {
    // A callable per row keeps the exact type at the throw; a stored Exception would be sliced
    // down to the base.
    std::function<void()> raise;
    const char* className;
  };
  const Case cases[] = {
      {[] { throw EHeapException(u"m"); }, "EHeapException"},
      {[] { throw EOutOfMemory(u"m"); }, "EOutOfMemory"},
      {[] { throw EInOutError(105, u"m"); }, "EInOutError"},
      {[] { throw EStreamError(u"m"); }, "EStreamError"},
      {[] { throw EFileStreamError(u"m"); }, "EFileStreamError"},
      {[] { throw EFOpenError(u"m"); }, "EFOpenError"},
      {[] { throw EFCreateError(u"m"); }, "EFCreateError"},
      {[] { throw EFilerError(u"m"); }, "EFilerError"},
      {[] { throw EReadError(u"m"); }, "EReadError"},
      {[] { throw EWriteError(u"m"); }, "EWriteError"},
      {[] { throw EZLibError(u"m"); }, "EZLibError"},
      {[] { throw EZCompressionError(u"m"); }, "EZCompressionError"},
  };
  for (const Case& c : cases) {
    // Caught as the root, the failure still tells its own name and message.
    EXPECT_TRUE(RaisesFailure(c.raise, c.className, u"m"));
  }
}

// Adds to the assertions above: is_base_of also accepts private or ambiguous bases, whereas a
// catch clause needs an accessible, unambiguous one.
TEST(FailureKindsTest, FileFailuresAreCaughtAsTheirBases) {
  EXPECT_THROW(throw EFOpenError(u"x"), EFileStreamError);
  EXPECT_THROW(throw EFOpenError(u"x"), EStreamError);
  EXPECT_THROW(throw EFCreateError(u"x"), EFileStreamError);
  EXPECT_THROW(throw EReadError(u"x"), EFilerError);
  EXPECT_THROW(throw EWriteError(u"x"), EStreamError);
  EXPECT_THROW(throw EZCompressionError(u"x"), EZLibError);
  EXPECT_THROW(throw EOutOfMemory(u"x"), EHeapException);
}

// ---- Message builders --------------------------------------------------------

TEST(InOutErrorTextTest, TableTextOrNumberedText) {
  // Codes 3 and 105 lie between codes that have texts, so a match must be exact, not the nearest
  // entry. Zero, a negative code and the largest int must fall through to the numbered text with
  // their sign and digits kept.
  const std::pair<int, Text> cases[] = {
      {2, u"Datei nicht gefunden"},
      {4, u"Zu viele geöffnete Dateien"},
      {5, u"Dateizugriff verweigert"},
      {100, u"Versuch hinter dem Dateiende zu lesen"},
      {101, u"Zu wenig Speicherplatz"},
      {106, u"Ungültige numerische Eingabe"},
      {3, u"E/A-Fehler 3"},
      {105, u"E/A-Fehler 105"},
      {112, u"E/A-Fehler 112"},
      {104, u"E/A-Fehler 104"},
      {0, u"E/A-Fehler 0"},
      {-7, u"E/A-Fehler -7"},
      {2147483647, u"E/A-Fehler 2147483647"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(InOutErrorText(code), text) << code;
  }
}

TEST(InOutErrorTextTest, InOutErrorKeepsItsCode) {
  const EInOutError failure = MakeInOutError(105);
  EXPECT_STREQ(failure.ClassName(), "EInOutError");
  EXPECT_EQ(failure.ErrorCode(), 105);
  EXPECT_EQ(failure.Message(), u"E/A-Fehler 105");
}

// The sign alone decides. Zlib uses 1 and 2 for stream end and a needed dictionary, which are no
// errors; 7 is no zlib code and still passes through.
TEST(CheckZlibResultTest, NonNegativeResultsComeBackUnchanged) {
  for (const int result : {0, 1, 2, 7}) EXPECT_EQ(CheckZlibResult(result), result);
}

// The class is the same for each code, even for -3, bad data, which zlib reports when
// decompressing.
TEST(CheckZlibResultTest, NegativeResultsRaiseCompressionErrorWithZlibsText) {
  const std::pair<int, Text> cases[] = {
      {-1, u"file error"},          {-2, u"stream error"}, {-3, u"data error"},
      {-4, u"insufficient memory"}, {-5, u"buffer error"}, {-6, u"incompatible version"},
  };
  for (const auto& [result, text] : cases) {
    // The init capture copies the structured binding into an ordinary variable, since capturing
    // the binding itself is not allowed before C++20.
    EXPECT_TRUE(
        RaisesFailure([result = result] { CheckZlibResult(result); }, "EZCompressionError", text))
        << result;
  }
}

TEST(OsErrorTextTest, CodeWithoutSystemTextGivesEmptyText) {
  if (!kCodesWithoutTextKnown) GTEST_SKIP() << "the C library does not tell such codes apart";
  EXPECT_EQ(OsErrorText(kCodeWithoutText), u"");
}

// Compares with the raw text, so no wording or language is assumed. A raw "No access.\r\n" must
// give "No access": the prefix check shows that nothing before the cut changed, the loop that only
// periods and blanks were cut, and the last check that none is left at the end.
TEST(OsErrorTextTest, SystemTextLosesOnlyTrailingPeriodsAndBlanks) {
  for (const int code : {2, 5, 13, 32}) {
    SCOPED_TRACE(code);
    const Text raw = platform::SystemErrorText(code);
    const Text trimmed = OsErrorText(code);
    ASSERT_LE(trimmed.size(), raw.size());
    EXPECT_EQ(raw.substr(0, trimmed.size()), trimmed);
    for (std::size_t i = trimmed.size(); i < raw.size(); ++i) EXPECT_TRUE(IsTrimmedAway(raw[i]));
    // An empty text has no last character; calling back() on it would be undefined.
    if (!trimmed.empty()) {
      EXPECT_FALSE(IsTrimmedAway(trimmed.back()));
    }
  }
  // Missing file and I/O or access trouble have texts everywhere.
  EXPECT_FALSE(OsErrorText(2).empty());
  // If the system texts were all empty, the loop above would pass without comparing anything. Code
  // 5 is an I/O error on POSIX and denied access on Windows.
  EXPECT_FALSE(OsErrorText(5).empty());
}

// An empty name is not expanded to the current folder; the blanks on either side of it simply
// meet.
TEST(FileFailureMessageTest, EmptyNameLeavesTwoBlanksAndTheSystemText) {
  for (const int code : {2, kCodeWithoutText}) {
    const EFOpenError failure = MakeOpenError(u"", code);
    EXPECT_STREQ(failure.ClassName(), "EFOpenError");
    EXPECT_EQ(failure.Message(), u"Datei  kann nicht geöffnet werden. " + OsErrorText(code));
  }
  // Without a system text the message ends in a period and a blank.
  if (kCodesWithoutTextKnown) {
    EXPECT_EQ(MakeOpenError(u"", kCodeWithoutText).Message(),
              u"Datei  kann nicht geöffnet werden. ");
  }
}

TEST(FileFailureMessageTest, MessagesNameTheFullPath) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  struct Case {
    Text name;
    std::filesystem::path full;
  };
  // None of these files or folders is created here, so the dots must be resolved without the path
  // existing: "kelmora-sub/.." drops out as a pair.
  const Case cases[] = {
      {u"kelmora-missing.txt", cwd / "kelmora-missing.txt"},
      {u"./kelmora-missing.txt", cwd / "kelmora-missing.txt"},
      {u"kelmora-sub/../kelmora-missing.txt.zlib", cwd / "kelmora-missing.txt.zlib"},
      {u"kelmora-a/kelmora-b/./kelmora-c.txt", cwd / "kelmora-a" / "kelmora-b" / "kelmora-c.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::Utf8(c.name));
    const Text full = test::TextOf(c.full);
    EXPECT_EQ(MakeOpenError(c.name, 2).Message(),
              u"Datei " + full + u" kann nicht geöffnet werden. " + OsErrorText(2));
    // Only the create message puts the path in quotes. It also gets another code than the open
    // message, so swapped system texts would show.
    const EFCreateError create = MakeCreateError(c.name, 5);
    EXPECT_STREQ(create.ClassName(), "EFCreateError");
    EXPECT_EQ(create.Message(),
              u"Datei \"" + full + u"\" kann nicht erstellt werden. " + OsErrorText(5));
  }
}

TEST(FileFailureMessageTest, StreamFailuresHaveFixedTexts) {
  EXPECT_TRUE(RaisesFailure([] { throw MakeReadError(); }, "EReadError", u"Stream-Lesefehler"));
  EXPECT_TRUE(
      RaisesFailure([] { throw MakeWriteError(); }, "EWriteError", u"Stream-Schreibfehler"));
  // Although the text blames a lack of memory, this is a stream failure, and a handler for
  // EOutOfMemory does not catch it.
  EXPECT_TRUE(RaisesFailure([] { throw MakeStreamExpandError(); }, "EStreamError",
                            u"Expandieren des Speicher-Stream wegen Speichermangel nicht möglich"));
}

// ---- The reserved out-of-memory failure ----------------------------------------

TEST(OutOfMemoryTest, RaisesTheReservedFailureAgainAfterItWasCaught) {
  // Each round raises twice, caught once as the root and once as bad_alloc, so a message used up
  // or altered by one catch would show in the next raise.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(
        RaisesFailure([] { RaiseOutOfMemory(); }, "EOutOfMemory", u"Zu wenig Arbeitsspeicher"));
    try {
      RaiseOutOfMemory();
    } catch (const std::bad_alloc& failure) {
      // Code that knows only the standard library still sees an allocation failure.
      const auto* reserved = dynamic_cast<const EOutOfMemory*>(&failure);
      ASSERT_NE(reserved, nullptr);
      EXPECT_EQ(reserved->Message(), u"Zu wenig Arbeitsspeicher");
    }
  }
}

TEST(OutOfMemoryTest, FailedAllocationsAreRoutedToTheReservedFailure) {
  const std::new_handler previous = std::get_new_handler();
  PrepareOutOfMemoryFailure();
  const std::new_handler handler = std::get_new_handler();
  // Put back before the first assertion, because a failing ASSERT leaves the test at once and
  // would leave the handler installed for later tests.
  std::set_new_handler(previous);
  ASSERT_NE(handler, nullptr);
  // Calls the handler directly, as operator new does when it finds no memory, so none has to be
  // exhausted. The second round shows that it can raise again.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(RaisesFailure(handler, "EOutOfMemory", u"Zu wenig Arbeitsspeicher"));
  }
}

}  // namespace
}  // namespace kelmora
