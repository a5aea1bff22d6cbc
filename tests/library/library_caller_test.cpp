// Callers that get things wrong must get a code, never a crash: null
// pointers, calls out of order, calls after a failure, a callback that says
// stop. Also the library's version and key.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library_test_support.h"
#include "tests/build_key.h"

namespace kelmora::test {
namespace {

const std::uint8_t* const kKey = kBuildKey.data();

struct Call {
  const char* label;
  std::function<kelmora_code(kelmora_failure*)> call;
};

TEST(LibraryCallerTest, NullPointersWhereObjectsAreNeededAreArgumentFailures) {
  const Bytes file = FileOf(BytesOf("Inhalt"), kKey);
  const std::uint8_t* const data = file.data();
  const std::size_t size = file.size();
  kelmora_decoder* decoder = nullptr;
  ASSERT_EQ(kelmora_decoder_new(&decoder, kKey, nullptr, nullptr), KELMORA_OK);
  std::uint8_t* output = nullptr;
  std::size_t outputSize = 0;
  const Call calls[] = {
      {"encode, no input",
       [&](kelmora_failure* f) {
         return kelmora_encode(nullptr, 5, kKey, &output, &outputSize, f);
       }},
      {"encode, no key",
       [&](kelmora_failure* f) {
         return kelmora_encode(data, size, nullptr, &output, &outputSize, f);
       }},
      {"encode, nowhere for the output",
       [&](kelmora_failure* f) {
         return kelmora_encode(data, size, kKey, nullptr, &outputSize, f);
       }},
      {"encode, nowhere for the size",
       [&](kelmora_failure* f) { return kelmora_encode(data, size, kKey, &output, nullptr, f); }},
      {"feed, no decoder",
       [&](kelmora_failure* f) { return kelmora_decoder_feed(nullptr, data, size, f); }},
      {"feed, no bytes",
       [&](kelmora_failure* f) { return kelmora_decoder_feed(decoder, nullptr, 1, f); }},
      {"finish, no decoder",
       [&](kelmora_failure* f) { return kelmora_decoder_finish(nullptr, f); }},
      {"check, no file", [&](kelmora_failure* f) { return kelmora_check(nullptr, 1, kKey, f); }},
      {"check, no key", [&](kelmora_failure* f) { return kelmora_check(data, size, nullptr, f); }},
      {"check against, no file",
       [&](kelmora_failure* f) { return kelmora_check_against(nullptr, 1, data, 1, kKey, f); }},
      {"check against, no source",
       [&](kelmora_failure* f) { return kelmora_check_against(data, size, nullptr, 1, kKey, f); }},
      {"check against, no key",
       [&](kelmora_failure* f) { return kelmora_check_against(data, size, data, 1, nullptr, f); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.label);
    kelmora_failure failure{};
    EXPECT_EQ(c.call(&failure), KELMORA_ERR_ARGUMENT);
    EXPECT_EQ(failure.code, KELMORA_ERR_ARGUMENT);
    EXPECT_EQ(c.call(nullptr), KELMORA_ERR_ARGUMENT);
    EXPECT_EQ(output, nullptr);
  }
  kelmora_decoder_free(decoder);

  EXPECT_EQ(kelmora_decoder_new(nullptr, kKey, nullptr, nullptr), KELMORA_ERR_ARGUMENT);
  EXPECT_EQ(kelmora_decoder_new(&decoder, nullptr, nullptr, nullptr), KELMORA_ERR_ARGUMENT);
  // Nothing to free, no object to ask.
  kelmora_free(nullptr);
  kelmora_decoder_free(nullptr);
  EXPECT_STREQ(kelmora_failure_text(nullptr), "");
  EXPECT_EQ(kelmora_decoder_bytes_read(nullptr), 0u);
  EXPECT_EQ(kelmora_decoder_payload_size(nullptr), 0u);
}

// A length of 0 is an empty buffer, whatever the call, and so is a null
// pointer with it.
TEST(LibraryCallerTest, LengthZeroIsAnEmptyBuffer) {
  const Bytes file = FileOf(BytesOf("Inhalt"), kKey);
  for (const std::uint8_t* empty : {static_cast<const std::uint8_t*>(nullptr), file.data()}) {
    SCOPED_TRACE(empty == nullptr ? "null pointer" : "pointer to bytes");
    std::uint8_t* output = nullptr;
    std::size_t outputSize = 0;
    EXPECT_EQ(kelmora_encode(empty, 0, kKey, &output, &outputSize, nullptr),
              KELMORA_ERR_NO_PAYLOAD);
    kelmora_failure failure{};
    EXPECT_EQ(kelmora_check(empty, 0, kKey, &failure), KELMORA_ERR_STREAM_ENDS_EARLY);
    EXPECT_EQ(failure.offset, 0u);
    EXPECT_EQ(kelmora_check_against(file.data(), file.size(), empty, 0, kKey, nullptr),
              KELMORA_ERR_SOURCE_WITHOUT_PAYLOAD);

    Bytes payload;
    kelmora_decoder* decoder = nullptr;
    ASSERT_EQ(kelmora_decoder_new(&decoder, kKey, KeepPayload, &payload), KELMORA_OK);
    EXPECT_EQ(kelmora_decoder_feed(decoder, empty, 0, nullptr), KELMORA_OK);
    EXPECT_EQ(kelmora_decoder_feed(decoder, file.data(), file.size(), nullptr), KELMORA_OK);
    EXPECT_EQ(kelmora_decoder_feed(decoder, empty, 0, nullptr), KELMORA_OK);
    EXPECT_EQ(kelmora_decoder_finish(decoder, nullptr), KELMORA_OK);
    EXPECT_EQ(payload, BytesOf("Inhalt"));
    kelmora_decoder_free(decoder);
  }
}

TEST(LibraryCallerTest, FeedAfterFinishIsRefused) {
  const Bytes file = FileOf(BytesOf("Inhalt"), kKey);
  Bytes payload;
  kelmora_decoder* decoder = nullptr;
  ASSERT_EQ(kelmora_decoder_new(&decoder, kKey, KeepPayload, &payload), KELMORA_OK);
  ASSERT_EQ(kelmora_decoder_feed(decoder, file.data(), file.size(), nullptr), KELMORA_OK);
  ASSERT_EQ(kelmora_decoder_finish(decoder, nullptr), KELMORA_OK);
  kelmora_failure failure{};
  EXPECT_EQ(kelmora_decoder_feed(decoder, file.data(), 1, &failure), KELMORA_ERR_ARGUMENT);
  EXPECT_EQ(failure.code, KELMORA_ERR_ARGUMENT);
  EXPECT_EQ(kelmora_decoder_feed(decoder, nullptr, 0, nullptr), KELMORA_ERR_ARGUMENT);
  // A second finish hands nothing on again.
  kelmora_decoder_finish(decoder, nullptr);
  EXPECT_EQ(payload, BytesOf("Inhalt"));
  EXPECT_EQ(kelmora_decoder_bytes_read(decoder), file.size());
  kelmora_decoder_free(decoder);
}

void ExpectSameFailure(const kelmora_failure& again, const kelmora_failure& first) {
  EXPECT_EQ(again.code, first.code);
  EXPECT_EQ(again.offset, first.offset);
  EXPECT_EQ(again.line, first.line);
  EXPECT_EQ(again.column, first.column);
  EXPECT_STREQ(again.text, first.text);
}

// A fault found by a feed (the stream's) and one found at the end (the
// text's): every later call answers with it.
TEST(LibraryCallerTest, CallsAfterAFailureGetTheSameFailure) {
  const Bytes good = FileOf(SeededBytes(500, 1), kKey);
  Bytes afterTheEnd = good;
  afterTheEnd.push_back(0);
  const Bytes badText = DeflatedAtDefaultLevel("QUJD\r\n");
  for (const Bytes* file : std::initializer_list<const Bytes*>{&afterTheEnd, &badText}) {
    kelmora_decoder* decoder = nullptr;
    ASSERT_EQ(kelmora_decoder_new(&decoder, kKey, nullptr, nullptr), KELMORA_OK);
    kelmora_failure first{};
    kelmora_code code = kelmora_decoder_feed(decoder, file->data(), file->size(), &first);
    if (code == KELMORA_OK) code = kelmora_decoder_finish(decoder, &first);
    ASSERT_NE(code, KELMORA_OK);
    const std::uint64_t read = kelmora_decoder_bytes_read(decoder);
    for (int i = 0; i < 2; ++i) {
      kelmora_failure again = StaleFailure();
      EXPECT_EQ(kelmora_decoder_feed(decoder, good.data(), good.size(), &again), code);
      ExpectSameFailure(again, first);
      again = StaleFailure();
      EXPECT_EQ(kelmora_decoder_finish(decoder, &again), code);
      ExpectSameFailure(again, first);
    }
    EXPECT_EQ(kelmora_decoder_bytes_read(decoder), read) << "took bytes after its failure";
    kelmora_decoder_free(decoder);
  }
}

struct StoppingCallback {
  int calls = 0;
  static int Stop(void* context, const std::uint8_t*, std::size_t) {
    ++static_cast<StoppingCallback*>(context)->calls;
    return 1;
  }
};

TEST(LibraryCallerTest, CallbackThatSaysStopEndsTheDecoding) {
  // Large enough to be handed on in several pieces; fed whole and in pieces.
  const Bytes file = FileOf(SeededBytes(300000, 2), kKey);
  for (const std::size_t piece : {file.size(), std::size_t{4096}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    StoppingCallback callback;
    kelmora_decoder* decoder = nullptr;
    ASSERT_EQ(kelmora_decoder_new(&decoder, kKey, StoppingCallback::Stop, &callback), KELMORA_OK);
    kelmora_failure failure{};
    const kelmora_code code = FeedAndFinish(decoder, file, piece, &failure).code;
    EXPECT_EQ(code, KELMORA_ERR_CALLBACK);
    EXPECT_EQ(failure.code, KELMORA_ERR_CALLBACK);
    EXPECT_EQ(kelmora_decoder_feed(decoder, file.data(), 1, nullptr), KELMORA_ERR_CALLBACK);
    EXPECT_EQ(kelmora_decoder_finish(decoder, nullptr), KELMORA_ERR_CALLBACK);
    EXPECT_EQ(callback.calls, 1);
    kelmora_decoder_free(decoder);
  }
}

// Without a callback the payload is checked and counted, not kept.
TEST(LibraryCallerTest, DecoderWithoutCallbackChecksOnly) {
  const Bytes payload = SeededBytes(5000, 3);
  const Bytes file = FileOf(payload, kKey);
  kelmora_decoder* decoder = nullptr;
  ASSERT_EQ(kelmora_decoder_new(&decoder, kKey, nullptr, nullptr), KELMORA_OK);
  EXPECT_EQ(kelmora_decoder_feed(decoder, file.data(), file.size(), nullptr), KELMORA_OK);
  EXPECT_EQ(kelmora_decoder_finish(decoder, nullptr), KELMORA_OK);
  EXPECT_EQ(kelmora_decoder_payload_size(decoder), payload.size());
  kelmora_decoder_free(decoder);
}

TEST(LibraryCallerTest, FailureTextAndCodeNames) {
  kelmora_failure failure{};
  kelmora_check(nullptr, 0, kKey, &failure);
  EXPECT_STREQ(kelmora_failure_text(&failure), failure.text);
  EXPECT_STRNE(failure.text, "");
#define KELMORA_NAMED(code) \
  { code, #code }
  const struct {
    kelmora_code code;
    const char* name;
  } named[] = {
      KELMORA_NAMED(KELMORA_OK),
      KELMORA_NAMED(KELMORA_ERR_ARGUMENT),
      KELMORA_NAMED(KELMORA_ERR_OUT_OF_MEMORY),
      KELMORA_NAMED(KELMORA_ERR_CALLBACK),
      KELMORA_NAMED(KELMORA_ERR_INTERNAL),
      KELMORA_NAMED(KELMORA_ERR_NO_PAYLOAD),
      KELMORA_NAMED(KELMORA_ERR_TOO_LARGE),
      KELMORA_NAMED(KELMORA_ERR_COMPRESSION),
      KELMORA_NAMED(KELMORA_ERR_WRONG_METHOD),
      KELMORA_NAMED(KELMORA_ERR_WRONG_WINDOW),
      KELMORA_NAMED(KELMORA_ERR_HEADER_CHECK),
      KELMORA_NAMED(KELMORA_ERR_PRESET_DICTIONARY),
      KELMORA_NAMED(KELMORA_ERR_DAMAGED_DEFLATE),
      KELMORA_NAMED(KELMORA_ERR_CHECKSUM),
      KELMORA_NAMED(KELMORA_ERR_STREAM_ENDS_EARLY),
      KELMORA_NAMED(KELMORA_ERR_BYTES_AFTER_STREAM),
      KELMORA_NAMED(KELMORA_ERR_TEXT_TOO_LONG),
      KELMORA_NAMED(KELMORA_ERR_INVALID_CHARACTER),
      KELMORA_NAMED(KELMORA_ERR_CARRIAGE_RETURN),
      KELMORA_NAMED(KELMORA_ERR_MISPLACED_PADDING),
      KELMORA_NAMED(KELMORA_ERR_FILL_BITS),
      KELMORA_NAMED(KELMORA_ERR_LINE_LENGTH),
      KELMORA_NAMED(KELMORA_ERR_LINE_TOO_LONG),
      KELMORA_NAMED(KELMORA_ERR_PADDING_LINE),
      KELMORA_NAMED(KELMORA_ERR_MISSING_FINAL_LINE_FEED),
      KELMORA_NAMED(KELMORA_ERR_TEXT_AFTER_END),
      KELMORA_NAMED(KELMORA_ERR_PAYLOAD_DIFFERS),
      KELMORA_NAMED(KELMORA_ERR_PAYLOAD_LENGTH),
      KELMORA_NAMED(KELMORA_ERR_SOURCE_WITHOUT_PAYLOAD),
      KELMORA_NAMED(KELMORA_ERR_SOURCE_TOO_LONG),
  };
#undef KELMORA_NAMED
  for (const auto& n : named) EXPECT_STREQ(kelmora_code_name(n.code), n.name);
  // Values inside the enumeration's range that name no code.
  for (const int unnamed : {5, 13, 29, 49, 64, 127}) {
    EXPECT_STREQ(kelmora_code_name(static_cast<kelmora_code>(unnamed)), "KELMORA_ERR_UNKNOWN")
        << unnamed;
  }
}

TEST(LibraryCallerTest, VersionAndKeyAreThoseOfTheBuild) {
  EXPECT_STREQ(kelmora_version(), KELMORA_VERSION_STRING);
  // The number is 10000 * major + 100 * minor + patch.
  const unsigned long number = kelmora_version_number();
  EXPECT_EQ(std::string(kelmora_version()), std::to_string(number / 10000) + "." +
                                                std::to_string(number / 100 % 100) + "." +
                                                std::to_string(number % 100));
  EXPECT_EQ(kelmora_version_number(), static_cast<unsigned long>(KELMORA_VERSION_NUMBER));

  const std::uint8_t* key = kelmora_built_in_key();
  ASSERT_NE(key, nullptr);
  Key builtIn{};
  std::copy_n(key, builtIn.size(), builtIn.begin());
  EXPECT_EQ(builtIn, kBuildKey);
}

}  // namespace
}  // namespace kelmora::test
