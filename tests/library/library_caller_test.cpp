// Callers that get things wrong must get a code, never a crash: null
// pointers, calls out of order, calls after a failure, a callback that says
// stop. Also the library's version and key.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library_test_support.h"
#include "tests/build_key.h"

namespace kelmora::test {
namespace {

// An object's bytes, padding included.
template <typename T>
std::array<unsigned char, sizeof(T)> RawBytes(const T& object) {
  // memcpy takes the padding along, so comparing two of these arrays shows a write anywhere in the
  // struct, also between its fields, where a comparison field by field would see nothing.
  std::array<unsigned char, sizeof(T)> bytes{};
  std::memcpy(bytes.data(), &object, sizeof(T));
  return bytes;
}

// The C calls take a bare pointer, so the length goes beside it as KELMORA_KEY_LENGTH each time
// this is passed.
const std::uint8_t* const kKey = kBuildKey.data();

// A source that is at its end from the start. It stands in where a valid source is needed, so that
// a comparing decoder is refused for its other argument and not for a missing source.
std::size_t KELMORA_CALL NoSource(void* /*context*/, std::uint8_t* /*buffer*/,
                                  std::size_t /*capacity*/) {
  return 0;
}

// The failure pointer is a parameter and not captured, so that one row can be run both with a
// struct and with a null pointer.
struct Call {
  const char* label;
  std::function<kelmora_code(kelmora_failure*)> call;
};

// Each row makes one call with a single needed pointer missing and the rest in order, so the code
// can be blamed on that pointer. The loop below then holds all rows to the same answer.
TEST(LibraryCallerTest, NullPointersWhereObjectsAreNeededAreArgumentFailures) {
  const Bytes file = FileOf(BytesOf("Inhalt"), kKey);
  const std::uint8_t* const data = file.data();
  const std::size_t size = file.size();
  // A real decoder, so that the row "feed, no bytes" is refused for its bytes. Its own null
  // callback is allowed: such a decoder only checks and counts.
  kelmora_decoder* decoder = nullptr;
  ASSERT_EQ(kelmora_decoder_new(&decoder, kKey, KELMORA_KEY_LENGTH, nullptr, nullptr, nullptr),
            KELMORA_OK);
  // Shared by the rows that encode or decode, and checked after each row: a refused call must
  // leave it null, or the buffer would leak.
  std::uint8_t* output = nullptr;
  std::size_t outputSize = 0;
  const Call calls[] = {
      {"encode, no input",
       [&](kelmora_failure* f) {
         // The length must not be 0 here: a null pointer with length 0 counts as an empty buffer
         // and gets KELMORA_ERR_NO_PAYLOAD instead.
         return kelmora_encode(nullptr, 5, kKey, KELMORA_KEY_LENGTH, nullptr, &output, &outputSize,
                               f);
       }},
      {"encode, no key",
       [&](kelmora_failure* f) {
         return kelmora_encode(data, size, nullptr, KELMORA_KEY_LENGTH, nullptr, &output,
                               &outputSize, f);
       }},
      {"encode, nowhere for the output",
       [&](kelmora_failure* f) {
         return kelmora_encode(data, size, kKey, KELMORA_KEY_LENGTH, nullptr, nullptr, &outputSize,
                               f);
       }},
      {"encode, nowhere for the size",
       [&](kelmora_failure* f) {
         return kelmora_encode(data, size, kKey, KELMORA_KEY_LENGTH, nullptr, &output, nullptr, f);
       }},
      {"feed, no decoder",
       [&](kelmora_failure* f) { return kelmora_decoder_feed(nullptr, data, size, f); }},
      {"feed, no bytes",
       [&](kelmora_failure* f) { return kelmora_decoder_feed(decoder, nullptr, 1, f); }},
      {"finish, no decoder",
       [&](kelmora_failure* f) { return kelmora_decoder_finish(nullptr, f); }},
      {"check, no file",
       [&](kelmora_failure* f) { return kelmora_check(nullptr, 1, kKey, KELMORA_KEY_LENGTH, f); }},
      {"check, no key",
       [&](kelmora_failure* f) {
         return kelmora_check(data, size, nullptr, KELMORA_KEY_LENGTH, f);
       }},
      {"check against, no file",
       [&](kelmora_failure* f) {
         return kelmora_check_against(nullptr, 1, data, 1, kKey, KELMORA_KEY_LENGTH, f);
       }},
      {"check against, no source",
       [&](kelmora_failure* f) {
         return kelmora_check_against(data, size, nullptr, 1, kKey, KELMORA_KEY_LENGTH, f);
       }},
      {"decode, no file",
       [&](kelmora_failure* f) {
         return kelmora_decode(nullptr, 1, kKey, KELMORA_KEY_LENGTH, &output, &outputSize, f);
       }},
      {"decode, nowhere for the payload",
       [&](kelmora_failure* f) {
         return kelmora_decode(data, size, kKey, KELMORA_KEY_LENGTH, nullptr, &outputSize, f);
       }},
      {"encoder, nowhere for it",
       [&](kelmora_failure* f) {
         return kelmora_encoder_new(nullptr, kKey, KELMORA_KEY_LENGTH, nullptr, KeepEncoded,
                                    nullptr, f);
       }},
      {"encoder, no callback",
       [&](kelmora_failure* f) {
         // An encoder without a callback would have nowhere to put its bytes, so it is refused,
         // whereas kelmora_decoder_new takes a null callback.
         kelmora_encoder* encoder = nullptr;
         return kelmora_encoder_new(&encoder, kKey, KELMORA_KEY_LENGTH, nullptr, nullptr, nullptr,
                                    f);
       }},
      {"encoder feed, no encoder",
       [&](kelmora_failure* f) { return kelmora_encoder_feed(nullptr, data, size, f); }},
      {"encoder finish, no encoder",
       [&](kelmora_failure* f) { return kelmora_encoder_finish(nullptr, f); }},
      {"decoder, nowhere for it",
       [&](kelmora_failure* f) {
         return kelmora_decoder_new(nullptr, kKey, KELMORA_KEY_LENGTH, nullptr, nullptr, f);
       }},
      {"decoder, no key",
       [&](kelmora_failure* f) {
         kelmora_decoder* made = nullptr;
         return kelmora_decoder_new(&made, nullptr, KELMORA_KEY_LENGTH, nullptr, nullptr, f);
       }},
      {"comparing decoder, nowhere for it",
       [&](kelmora_failure* f) {
         return kelmora_decoder_new_comparing(nullptr, kKey, KELMORA_KEY_LENGTH, NoSource, nullptr,
                                              f);
       }},
      {"comparing decoder, no source",
       [&](kelmora_failure* f) {
         // Here the null pointer is the source, which a comparing decoder cannot do without. In
         // the same place kelmora_decoder_new has its optional callback.
         kelmora_decoder* made = nullptr;
         return kelmora_decoder_new_comparing(&made, kKey, KELMORA_KEY_LENGTH, nullptr, nullptr, f);
       }},
      {"check against, no key",
       [&](kelmora_failure* f) {
         return kelmora_check_against(data, size, data, 1, nullptr, KELMORA_KEY_LENGTH, f);
       }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.label);
    // Fresh for each row, so that a code left by the row before cannot pass for this one's.
    kelmora_failure failure = KELMORA_FAILURE_INIT;
    EXPECT_EQ(c.call(&failure), KELMORA_ERR_ARGUMENT);
    EXPECT_EQ(failure.code, KELMORA_ERR_ARGUMENT);
    // The prefix is 16 characters long: 14 letters, the colon and the space. What follows differs
    // with the argument and is left open.
    EXPECT_EQ(std::string_view(failure.text).substr(0, 16), "EArgumentError: ");
    // The same call again without a struct: the returned code must not depend on whether the
    // caller asked for details.
    EXPECT_EQ(c.call(nullptr), KELMORA_ERR_ARGUMENT);
    EXPECT_EQ(output, nullptr);
  }
  kelmora_decoder_free(decoder);

  // Nothing to free, no object to ask.
  kelmora_free(nullptr);
  kelmora_decoder_free(nullptr);
  kelmora_encoder_free(nullptr);
  // EXPECT_STREQ tells a null pointer from an empty string, so this also requires a string that
  // can be printed as it is.
  EXPECT_STREQ(kelmora_failure_text(nullptr), "");
  EXPECT_EQ(kelmora_decoder_bytes_read(nullptr), 0u);
  EXPECT_EQ(kelmora_decoder_payload_size(nullptr), 0u);
}

// A length of 0 is an empty buffer, whatever the call, and so is a null
// pointer with it.
TEST(LibraryCallerTest, LengthZeroIsAnEmptyBuffer) {
  const Bytes file = FileOf(BytesOf("Inhalt"), kKey);
  // Both forms of an empty buffer go through the same calls. With the second, a call that looked
  // at the pointer and ignored the length would find real bytes there.
  for (const std::uint8_t* empty : {static_cast<const std::uint8_t*>(nullptr), file.data()}) {
    SCOPED_TRACE(empty == nullptr ? "null pointer" : "pointer to bytes");
    std::uint8_t* output = nullptr;
    std::size_t outputSize = 0;
    // Being empty is no argument failure: the call gets as far as finding that there is nothing to
    // encode.
    EXPECT_EQ(
        kelmora_encode(empty, 0, kKey, KELMORA_KEY_LENGTH, nullptr, &output, &outputSize, nullptr),
        KELMORA_ERR_NO_PAYLOAD);
    kelmora_failure failure = KELMORA_FAILURE_INIT;
    // An empty file is a stream cut off before its first byte, hence the offset 0.
    EXPECT_EQ(kelmora_check(empty, 0, kKey, KELMORA_KEY_LENGTH, &failure),
              KELMORA_ERR_STREAM_ENDS_EARLY);
    EXPECT_EQ(failure.offset, 0u);
    // The file is whole, so the verdict can come only from the empty source.
    EXPECT_EQ(kelmora_check_against(file.data(), file.size(), empty, 0, kKey, KELMORA_KEY_LENGTH,
                                    nullptr),
              KELMORA_ERR_SOURCE_WITHOUT_PAYLOAD);

    Bytes payload;
    kelmora_decoder* decoder = nullptr;
    ASSERT_EQ(
        kelmora_decoder_new(&decoder, kKey, KELMORA_KEY_LENGTH, KeepPayload, &payload, nullptr),
        KELMORA_OK);
    // Empty feeds before and after the file must change nothing. The one after it comes when the
    // stream has already ended, and must not count as bytes after the stream.
    EXPECT_EQ(kelmora_decoder_feed(decoder, empty, 0, nullptr), KELMORA_OK);
    EXPECT_EQ(kelmora_decoder_feed(decoder, file.data(), file.size(), nullptr), KELMORA_OK);
    EXPECT_EQ(kelmora_decoder_feed(decoder, empty, 0, nullptr), KELMORA_OK);
    EXPECT_EQ(kelmora_decoder_finish(decoder, nullptr), KELMORA_OK);
    EXPECT_EQ(payload, BytesOf("Inhalt"));
    kelmora_decoder_free(decoder);
  }
}

// Finishing closes the decoder also when all went well. The payload and the count of bytes read
// must stay as they were at the first finish.
TEST(LibraryCallerTest, FeedAfterFinishIsRefused) {
  const Bytes file = FileOf(BytesOf("Inhalt"), kKey);
  Bytes payload;
  kelmora_decoder* decoder = nullptr;
  ASSERT_EQ(kelmora_decoder_new(&decoder, kKey, KELMORA_KEY_LENGTH, KeepPayload, &payload, nullptr),
            KELMORA_OK);
  ASSERT_EQ(kelmora_decoder_feed(decoder, file.data(), file.size(), nullptr), KELMORA_OK);
  ASSERT_EQ(kelmora_decoder_finish(decoder, nullptr), KELMORA_OK);
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  EXPECT_EQ(kelmora_decoder_feed(decoder, file.data(), 1, &failure), KELMORA_ERR_ARGUMENT);
  EXPECT_EQ(failure.code, KELMORA_ERR_ARGUMENT);
  // An empty feed is accepted at any point before the finish in the test above, but the order of
  // calls is checked even when there are no bytes.
  EXPECT_EQ(kelmora_decoder_feed(decoder, nullptr, 0, nullptr), KELMORA_ERR_ARGUMENT);
  // A second finish hands nothing on again.
  kelmora_decoder_finish(decoder, nullptr);
  EXPECT_EQ(payload, BytesOf("Inhalt"));
  // The byte offered after the finish is not counted.
  EXPECT_EQ(kelmora_decoder_bytes_read(decoder), file.size());
  kelmora_decoder_free(decoder);
}

// Compares what a caller reads from two structs. The text is compared by content, since each call
// reports into the struct it was given.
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
  // A whole file with one byte too many: the feed itself runs into the byte behind the end of the
  // stream.
  Bytes afterTheEnd = good;
  afterTheEnd.push_back(0);
  // Here the zlib stream is in order and only the text inside it is at fault, with its CR before
  // the line feed.
  const Bytes badText = DeflatedAtDefaultLevel("QUJD\r\n");
  // The list's type is spelled out because one address is a Bytes* and the other a const Bytes*,
  // from which no common type would be deduced.
  for (const Bytes* file : std::initializer_list<const Bytes*>{&afterTheEnd, &badText}) {
    kelmora_decoder* decoder = nullptr;
    ASSERT_EQ(kelmora_decoder_new(&decoder, kKey, KELMORA_KEY_LENGTH, nullptr, nullptr, nullptr),
              KELMORA_OK);
    kelmora_failure first = KELMORA_FAILURE_INIT;
    kelmora_code code = kelmora_decoder_feed(decoder, file->data(), file->size(), &first);
    // Finishing only after an accepted feed keeps the first failure in the struct, whichever of
    // the two calls found it.
    if (code == KELMORA_OK) code = kelmora_decoder_finish(decoder, &first);
    ASSERT_NE(code, KELMORA_OK);
    const std::uint64_t read = kelmora_decoder_bytes_read(decoder);
    // The second round feeds after a finish. On a decoder without a failure that would be
    // KELMORA_ERR_ARGUMENT, so the kept failure has to take precedence over the check for the
    // order of calls.
    for (int i = 0; i < 2; ++i) {
      kelmora_failure again = StaleFailure();
      EXPECT_EQ(kelmora_decoder_feed(decoder, good.data(), good.size(), &again), code);
      ExpectSameFailure(again, first);
      // Reset between the two calls, so that the finish has to fill the struct itself and cannot
      // pass on what the feed left there.
      again = StaleFailure();
      EXPECT_EQ(kelmora_decoder_finish(decoder, &again), code);
      ExpectSameFailure(again, first);
    }
    EXPECT_EQ(kelmora_decoder_bytes_read(decoder), read) << "took bytes after its failure";
    kelmora_decoder_free(decoder);
  }
}

// Counts its calls through the context pointer, since a plain C function pointer carries no state
// of its own.
struct StoppingCallback {
  int calls = 0;
  static int Stop(void* context, const std::uint8_t*, std::size_t) {
    ++static_cast<StoppingCallback*>(context)->calls;
    // Anything handed on is answered with a stop; the callbacks further down return 0 to go on.
    return 1;
  }
};

TEST(LibraryCallerTest, CallbackThatSaysStopEndsTheDecoding) {
  // Large enough to be handed on in several pieces; fed whole and in pieces.
  const Bytes file = FileOf(SeededBytes(300000, 2), kKey);
  // Fed whole, the stop comes inside a single large feed that still has output to hand on. In
  // pieces, it comes with later feeds still outstanding.
  for (const std::size_t piece : {file.size(), std::size_t{4096}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    StoppingCallback callback;
    kelmora_decoder* decoder = nullptr;
    ASSERT_EQ(kelmora_decoder_new(&decoder, kKey, KELMORA_KEY_LENGTH, StoppingCallback::Stop,
                                  &callback, nullptr),
              KELMORA_OK);
    kelmora_failure failure = KELMORA_FAILURE_INIT;
    const kelmora_code code = FeedAndFinish(decoder, file, piece, &failure).code;
    EXPECT_EQ(code, KELMORA_ERR_CALLBACK);
    EXPECT_EQ(failure.code, KELMORA_ERR_CALLBACK);
    // The stop is kept like any other failure: neither a further feed nor the finish changes the
    // answer.
    EXPECT_EQ(kelmora_decoder_feed(decoder, file.data(), 1, nullptr), KELMORA_ERR_CALLBACK);
    EXPECT_EQ(kelmora_decoder_finish(decoder, nullptr), KELMORA_ERR_CALLBACK);
    // Exactly one call: nothing more is handed on after the stop, not by the feed it happened in
    // and not by the calls after it.
    EXPECT_EQ(callback.calls, 1);
    kelmora_decoder_free(decoder);
  }
}

// A callback that calls back into its own decoder, as each of the calls that
// change it: every one is refused, and the decoder goes on as if none had
// been made. The file is large enough to be handed on in several pieces.
struct ReenteringCallback {
  // kelmora_decoder_new fills this in while the struct itself is already given as the context, so
  // the pointer is set by the time a feed hands on bytes.
  kelmora_decoder* decoder = nullptr;
  const Bytes* file = nullptr;
  Bytes payload;
  std::vector<kelmora_code> answers;
  static int KELMORA_CALL Call(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto& self = *static_cast<ReenteringCallback*>(context);
    // Collects the pieces in order. Had a call from in here been taken, the result would no longer
    // match the payload.
    self.payload.insert(self.payload.end(), bytes, bytes + count);
    kelmora_failure failure = KELMORA_FAILURE_INIT;
    // Offers the whole file once more from inside the running feed or finish. Were it accepted,
    // this callback would be entered again from within itself.
    self.answers.push_back(
        kelmora_decoder_feed(self.decoder, self.file->data(), self.file->size(), &failure));
    // The struct's code goes into the same list as the returned ones, so the loop in the test
    // checks that both say the same.
    self.answers.push_back(failure.code);
    // Empty feeds are normally accepted, so this refusal can only come from the decoder being
    // busy.
    self.answers.push_back(kelmora_decoder_feed(self.decoder, nullptr, 0, nullptr));
    self.answers.push_back(kelmora_decoder_finish(self.decoder, &failure));
    // The test goes on using this decoder and frees it at its end; a release here would make those
    // later uses invalid.
    kelmora_decoder_free(self.decoder);  // not freed under its own step
    return 0;
  }
};

TEST(LibraryCallerTest, CallsFromItsOwnCallbackAreRefused) {
  const Bytes payload = SeededBytes(300000, 8);
  const Bytes file = FileOf(payload, kKey);
  for (const std::size_t piece : {file.size(), std::size_t{4096}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    ReenteringCallback callback;
    callback.file = &file;
    ASSERT_EQ(kelmora_decoder_new(&callback.decoder, kKey, KELMORA_KEY_LENGTH,
                                  ReenteringCallback::Call, &callback, nullptr),
              KELMORA_OK);
    kelmora_failure failure = KELMORA_FAILURE_INIT;
    // The refusals inside the callback must not stick: the outer feeds and the finish still
    // succeed, unlike after a failure of the decoder's own.
    EXPECT_EQ(FeedAndFinish(callback.decoder, file, piece, &failure).code, KELMORA_OK)
        << Describe(failure);
    EXPECT_EQ(callback.payload, payload);
    EXPECT_EQ(kelmora_decoder_bytes_read(callback.decoder), file.size());
    EXPECT_EQ(kelmora_decoder_payload_size(callback.decoder), payload.size());
    // Without this the loop below would pass also if the callback had never been called.
    ASSERT_FALSE(callback.answers.empty());
    for (const kelmora_code answer : callback.answers) EXPECT_EQ(answer, KELMORA_ERR_ARGUMENT);
    kelmora_decoder_free(callback.decoder);
  }
}

// The streaming encoder refuses its own callback's calls alike, and its
// bytes come out whole.
struct ReenteringOutput {
  kelmora_encoder* encoder = nullptr;
  Bytes bytes;
  std::vector<kelmora_code> answers;
  // The parameter has the same name as the member, so the collected bytes are reached through
  // self.
  static int KELMORA_CALL Call(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto& self = *static_cast<ReenteringOutput*>(context);
    self.bytes.insert(self.bytes.end(), bytes, bytes + count);
    // Feeds the encoder its own output. Taken as payload, it would change the bytes that are
    // compared at the end.
    self.answers.push_back(kelmora_encoder_feed(self.encoder, bytes, count, nullptr));
    self.answers.push_back(kelmora_encoder_finish(self.encoder, nullptr));
    // Must have no effect, as in the decoder's callback: the encoder is still needed for the rest
    // of the encoding and is freed by the test.
    kelmora_encoder_free(self.encoder);
    return 0;
  }
};

TEST(LibraryCallerTest, EncoderRefusesCallsFromItsOwnCallback) {
  const Bytes payload = SeededBytes(300000, 9);
  ReenteringOutput callback;
  ASSERT_EQ(kelmora_encoder_new(&callback.encoder, kKey, KELMORA_KEY_LENGTH, nullptr,
                                ReenteringOutput::Call, &callback, nullptr),
            KELMORA_OK);
  EXPECT_EQ(kelmora_encoder_feed(callback.encoder, payload.data(), payload.size(), nullptr),
            KELMORA_OK);
  EXPECT_EQ(kelmora_encoder_finish(callback.encoder, nullptr), KELMORA_OK);
  // After its finish the encoder refuses a feed as the decoder does, with an argument failure.
  EXPECT_EQ(kelmora_encoder_feed(callback.encoder, payload.data(), 1, nullptr),
            KELMORA_ERR_ARGUMENT);
  kelmora_encoder_free(callback.encoder);
  ASSERT_FALSE(callback.answers.empty());
  for (const kelmora_code answer : callback.answers) EXPECT_EQ(answer, KELMORA_ERR_ARGUMENT);
  // The streamed bytes must equal the expected file exactly, not merely decode to the same
  // payload. Comparing inside EXPECT_TRUE keeps the contents out of a failure message.
  EXPECT_TRUE(callback.bytes == FileOf(payload, kKey));
}

// An output callback that says stop ends the encoding for good.
TEST(LibraryCallerTest, OutputCallbackThatSaysStopEndsTheEncoding) {
  const Bytes payload = SeededBytes(300000, 10);
  int calls = 0;
  // A lambda without captures converts to the C function pointer type, which is why the counter
  // travels as the context.
  const kelmora_output_callback stop = [](void* context, const std::uint8_t*, std::size_t) {
    ++*static_cast<int*>(context);
    return 1;
  };
  kelmora_encoder* encoder = nullptr;
  ASSERT_EQ(kelmora_encoder_new(&encoder, kKey, KELMORA_KEY_LENGTH, nullptr, stop, &calls, nullptr),
            KELMORA_OK);
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  kelmora_code code = kelmora_encoder_feed(encoder, payload.data(), payload.size(), &failure);
  // The encoder may hold its first output back until the finish, so the stop is accepted from
  // either call.
  if (code == KELMORA_OK) code = kelmora_encoder_finish(encoder, &failure);
  EXPECT_EQ(code, KELMORA_ERR_CALLBACK);
  EXPECT_EQ(failure.code, KELMORA_ERR_CALLBACK);
  EXPECT_EQ(kelmora_encoder_feed(encoder, payload.data(), 1, nullptr), KELMORA_ERR_CALLBACK);
  EXPECT_EQ(kelmora_encoder_finish(encoder, nullptr), KELMORA_ERR_CALLBACK);
  // The feed and the finish after the stop are answered from the kept failure, without asking the
  // callback again.
  EXPECT_EQ(calls, 1);
  kelmora_encoder_free(encoder);
}

// Without a callback the payload is checked and counted, not kept.
TEST(LibraryCallerTest, DecoderWithoutCallbackChecksOnly) {
  const Bytes payload = SeededBytes(5000, 3);
  const Bytes file = FileOf(payload, kKey);
  kelmora_decoder* decoder = nullptr;
  // With no callback there is no context either; the size of the payload is then the one thing to
  // be had from the decoder besides the verdict.
  ASSERT_EQ(kelmora_decoder_new(&decoder, kKey, KELMORA_KEY_LENGTH, nullptr, nullptr, nullptr),
            KELMORA_OK);
  EXPECT_EQ(kelmora_decoder_feed(decoder, file.data(), file.size(), nullptr), KELMORA_OK);
  EXPECT_EQ(kelmora_decoder_finish(decoder, nullptr), KELMORA_OK);
  EXPECT_EQ(kelmora_decoder_payload_size(decoder), payload.size());
  kelmora_decoder_free(decoder);
}

TEST(LibraryCallerTest, FailureTextAndCodeNames) {
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  // A null pointer with length 0 is an empty file, whose failure has a text, so the two checks
  // below do not compare empty strings.
  kelmora_check(nullptr, 0, kKey, KELMORA_KEY_LENGTH, &failure);
  EXPECT_STREQ(kelmora_failure_text(&failure), failure.text);
  EXPECT_STRNE(failure.text, "");
// Pairs a code with its own spelling: KELMORA_NAMED(KELMORA_OK) becomes { KELMORA_OK, "KELMORA_OK"
// }, so value and expected name cannot drift apart.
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
  // Any int that names no code, also far outside the enumeration's values.
  for (const int unnamed : {5, 13, 29, 49, 64, 127, -1, INT_MIN, INT_MAX}) {
    EXPECT_STREQ(kelmora_code_name(unnamed), "KELMORA_ERR_UNKNOWN") << unnamed;
  }
}

// Every call that takes a key takes its length too, and only 39 will do: a
// shorter buffer is never read beyond its end.
TEST(LibraryCallerTest, KeyOfAnyOtherLengthIsRefused) {
  const Bytes file = FileOf(BytesOf("Inhalt"), kKey);
  // 38 and 40 lie on either side of the right length, so a check for only a minimum or only a
  // maximum would let one of them through. SIZE_MAX would show up arithmetic that overflows.
  for (const std::size_t keySize :
       {std::size_t{0}, std::size_t{1}, std::size_t{38}, std::size_t{40}, SIZE_MAX}) {
    SCOPED_TRACE(keySize);
    // The key's own buffer ends after its 39 bytes: a longer read would be
    // beyond it (AddressSanitizer).
    const auto key = std::make_unique<std::uint8_t[]>(KELMORA_KEY_LENGTH);
    // The bytes are those of the right key, so the stated length alone is the reason for the
    // refusal.
    std::copy_n(kKey, KELMORA_KEY_LENGTH, key.get());
    kelmora_failure failure = KELMORA_FAILURE_INIT;
    std::uint8_t* output = nullptr;
    std::size_t outputSize = 0;
    EXPECT_EQ(kelmora_encode(file.data(), file.size(), key.get(), keySize, nullptr, &output,
                             &outputSize, &failure),
              KELMORA_ERR_ARGUMENT);
    EXPECT_EQ(failure.code, KELMORA_ERR_ARGUMENT);
    EXPECT_STREQ(failure.text, "EArgumentError: Der Schlüssel fehlt oder hat nicht 39 Bytes");
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(kelmora_check(file.data(), file.size(), key.get(), keySize, &failure),
              KELMORA_ERR_ARGUMENT);
    EXPECT_EQ(kelmora_check_against(file.data(), file.size(), file.data(), file.size(), key.get(),
                                    keySize, &failure),
              KELMORA_ERR_ARGUMENT);
    kelmora_decoder* decoder = nullptr;
    // The calls before have written the same text into this struct. Clearing it makes sure that
    // the text checked below comes from kelmora_decoder_new.
    failure = KELMORA_FAILURE_INIT;
    EXPECT_EQ(kelmora_decoder_new(&decoder, key.get(), keySize, nullptr, nullptr, &failure),
              KELMORA_ERR_ARGUMENT);
    // A refused call leaves the pointer null, so there is nothing to free in this loop.
    EXPECT_EQ(decoder, nullptr);
    EXPECT_STREQ(failure.text, "EArgumentError: Der Schlüssel fehlt oder hat nicht 39 Bytes");
    failure = KELMORA_FAILURE_INIT;
    EXPECT_EQ(
        kelmora_decoder_new_comparing(&decoder, key.get(), keySize, NoSource, nullptr, &failure),
        KELMORA_ERR_ARGUMENT);
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(failure.code, KELMORA_ERR_ARGUMENT);
  }
}

// The failure struct states its size: one too small for this version is not
// written at all, one from a later version has what this one does not know
// set to 0.
TEST(LibraryCallerTest, FailureStructIsWrittenWithinItsStatedSize) {
  const Bytes file = FileOf(BytesOf("Inhalt"), kKey);
  // Without its last byte the file has a real fault. The calls below must still answer with the
  // argument failure, so the struct is checked before the file.
  Bytes cut = file;
  cut.pop_back();
  // The largest size that is still too small is one byte short of the struct.
  for (const std::size_t size : {std::size_t{0}, sizeof(kelmora_failure) - 1}) {
    SCOPED_TRACE(size);
    kelmora_failure failure = StaleFailure();
    failure.size = size;
    // Taken after the size is set and compared after the last call, so one comparison covers all
    // the calls in between.
    const auto before = RawBytes(failure);
    EXPECT_EQ(kelmora_check(cut.data(), cut.size(), kKey, KELMORA_KEY_LENGTH, &failure),
              KELMORA_ERR_ARGUMENT);
    std::uint8_t* output = nullptr;
    std::size_t outputSize = 0;
    // Nothing is wrong with this input: the unusable struct is enough to refuse a call that would
    // otherwise succeed.
    EXPECT_EQ(kelmora_encode(file.data(), file.size(), kKey, KELMORA_KEY_LENGTH, nullptr, &output,
                             &outputSize, &failure),
              KELMORA_ERR_ARGUMENT);
    kelmora_decoder* decoder = nullptr;
    EXPECT_EQ(kelmora_decoder_new(&decoder, kKey, KELMORA_KEY_LENGTH, nullptr, nullptr, &failure),
              KELMORA_ERR_ARGUMENT);
    EXPECT_EQ(decoder, nullptr);
    // A null struct is fine where one that is too small is not: the caller simply does without the
    // details.
    ASSERT_EQ(kelmora_decoder_new(&decoder, kKey, KELMORA_KEY_LENGTH, nullptr, nullptr, nullptr),
              KELMORA_OK);
    // The cut file would leave its bytes in the decoder if this feed were taken. The refusal is
    // not kept as a failure either, or the good file below would get it again.
    EXPECT_EQ(kelmora_decoder_feed(decoder, cut.data(), cut.size(), &failure),
              KELMORA_ERR_ARGUMENT);
    EXPECT_EQ(kelmora_decoder_finish(decoder, &failure), KELMORA_ERR_ARGUMENT);
    // Nothing was fed: the decoder still takes the whole file.
    EXPECT_EQ(kelmora_decoder_feed(decoder, file.data(), file.size(), nullptr), KELMORA_OK);
    EXPECT_EQ(kelmora_decoder_finish(decoder, nullptr), KELMORA_OK);
    kelmora_decoder_free(decoder);
    EXPECT_EQ(RawBytes(failure), before);
  }

  // A caller built with a later, longer struct.
  struct {
    kelmora_failure known;
    std::uint64_t later[3];
  } longer{};
  // Fills the struct with nonzero bytes, so that the zeros checked below must have been written by
  // the call.
  std::memset(&longer, 0x5A, sizeof longer);
  // Has to come after the memset, which overwrites the size as well.
  longer.known.size = sizeof longer;
  EXPECT_EQ(kelmora_check(cut.data(), cut.size(), kKey, KELMORA_KEY_LENGTH, &longer.known),
            KELMORA_ERR_STREAM_ENDS_EARLY);
  // The size stays the caller's and is not cut down to that of the struct this version knows.
  EXPECT_EQ(longer.known.size, sizeof longer);
  // The stream ends too early exactly where the bytes given run out, so the offset is the length
  // of the cut file.
  EXPECT_EQ(longer.known.offset, cut.size());
  for (const std::uint64_t reserved : longer.known.reserved) EXPECT_EQ(reserved, 0u);
  for (const std::uint64_t later : longer.later) EXPECT_EQ(later, 0u);
}

TEST(LibraryCallerTest, VersionAndKeyAreThoseOfTheBuild) {
  EXPECT_STREQ(kelmora_version(), KELMORA_VERSION_STRING);
  // The number is 10000 * major + 100 * minor + patch.
  const unsigned long number = kelmora_version_number();
  // For example 10203 gives 10203 / 10000 = 1, 10203 / 100 % 100 = 2 and 10203 % 100 = 3, so
  // "1.2.3". This holds as long as minor and patch stay below 100.
  EXPECT_EQ(std::string(kelmora_version()), std::to_string(number / 10000) + "." +
                                                std::to_string(number / 100 % 100) + "." +
                                                std::to_string(number % 100));
  // The macro is what this test was compiled with, the function what the library answers, so a
  // header that does not belong to the library shows here.
  EXPECT_EQ(kelmora_version_number(), static_cast<unsigned long>(KELMORA_VERSION_NUMBER));

  const std::uint8_t* key = kelmora_built_in_key();
  ASSERT_NE(key, nullptr);
  Key builtIn{};
  // The pointer comes without a length; the size of Key says how many bytes are read from it.
  std::copy_n(key, builtIn.size(), builtIn.begin());
  EXPECT_EQ(builtIn, kBuildKey);
}

}  // namespace
}  // namespace kelmora::test
